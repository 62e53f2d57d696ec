#include "CosAPI/CosShareFun.h"

#include "base/Conversions.h"

namespace qk {
namespace {

constexpr std::size_t kSmallChunk = 0xE0;
constexpr std::size_t kLargeChunk = 0x7E0;

bool understandsExtendedLengths(HANDLE device)
{
    return GetCosDevContext(device).dwCosVersion > 0x40;
}

DWORD GetCosResponse(HANDLE hDev, ByteSpan announced)
{
    CosRoutine routine{hDev, ErrorLine::severe};
    return routine.run([&] {
        routine.send(Apdu{0x00, 0xC0, 0x00, 0x00, announced.size()}, 256).expectSuccess().copyTo(announced);
        routine.traceResult(ERROR_SUCCESS);
    });
}

DWORD GetCosBufLen(HANDLE hDev, DWORD& length)
{
    CosRoutine routine{hDev, ErrorLine::severe};
    return routine.run([&] {
        length = routine.send(getData(0x0B, 2)).expectSuccess().word(0);
        routine.traceAt(MNLOG_LEVEL::error, "return ERROR dwRet = %d , = 0x%X,*pdwBufLen= = %d , = 0x%X", 0,
                        0, length, length);
    });
}

}  // namespace

void takeResult(HANDLE device, Reply& reply, ByteSpan output)
{
    if (reply.isOneOf(status::kMoreData) && reply.announcedLength() == output.size())
        check(GetCosResponse(device, output));
    else
        reply.expectSuccess().copyTo(output);
}

std::size_t cipherChunkSize(HANDLE device)
{
    DWORD bufferLength = 0;
    check(GetCosBufLen(device, bufferLength));
    return bufferLength >= kLargeChunk && understandsExtendedLengths(device) ? kLargeChunk : kSmallChunk;
}

Apdu cipherCommand(HANDLE device, Apdu header, ExtendedLength form, ByteView iv, ByteView chunk)
{
    const std::size_t length = iv.size() + chunk.size();
    if (length <= kSmallChunk || !understandsExtendedLengths(device))
        return header.data({iv, chunk});

    if (form == ExtendedLength::fiveBytes)
        header.word(0);
    return header.byte(0).word(length).bytes(iv).bytes(chunk);
}

void ChunkedEcb::run(HANDLE device, ByteView input, BYTE* output, DWORD& count) const
{
    forEachChunk(input.size(), chunkSize, [&](std::size_t offset, std::size_t length) {
        const Apdu command = cipherCommand(device, header, form, {}, input.subspan(offset, length));
        Reply reply = exchange(device, command, replyCapacity);
        takeResult(device, reply, {output + offset, length});
        count += static_cast<DWORD>(length);
    });
}

DWORD EcbCommand::run(CosCommand&& command, BYTE keyId, DWORD mode, const BYTE* iv, const BYTE* input,
                      DWORD length, BYTE* output, DWORD* outputLength) const noexcept
{
    command.trace(argumentLine, command.device(), keyId, mode, iv, input, length, output);
    return command.run([&] {
        requireArgument(input && length != 0 && output && outputLength);
        *outputLength = 0;

        std::size_t chunkSize = 0;
        if (const DWORD result = resultOf([&] { chunkSize = cipherChunkSize(command.device()); })) {
            command.trace(bufferLengthErrorLine, result);
            command.failQuietly(result);
        }
        const ChunkedEcb ecb{Apdu{0x90, instruction, p1, keyId}, ExtendedLength::threeBytes, chunkSize, 3408};
        ecb.run(command.device(), {input, length}, output, *outputLength);
        if (tracesSuccess)
            command.traceResult(ERROR_SUCCESS);
    });
}

DWORD importPlainKey(CosCommand&& command, BYTE instruction, const BYTE* key, DWORD keyLength,
                     bool isLengthValid) noexcept
{
    command.trace("hCard = 0x%0X , pbySessionKeyData = 0x%0X , dwSessionKeyDataLen = 0x%0X", command.device(),
                  key, keyLength);
    return command.run([&] {
        requireArgument(key && isLengthValid);
        command.send(Apdu{0x90, instruction, key_operation::kImport, 0x00}.data({{key, keyLength}}), 512)
            .expectSuccess();
    });
}

DWORD runKeyCommand(CosCommand&& command, BYTE instruction, BYTE operation) noexcept
{
    command.trace("hCard = 0x%0X", command.device());
    return command.run([&] { command.send(Apdu{0x90, instruction, operation, 0x00, 0x00}).expectSuccess(); });
}

void importEncipheredKey(HANDLE device, BYTE instruction, DWORD privateKeyId, const BYTE* block)
{
    Apdu command{0x90, instruction, key_operation::kImportEnciphered, 0x00};
    exchange(device, command.data({{block, kEncipheredKeySize}, QK_WordToBytes(privateKeyId)}))
        .expectSuccess();
}

void exportEncipheredKey(HANDLE device, BYTE instruction, DWORD publicKeyId, BYTE* block, DWORD& length)
{
    exchange(device, Apdu{0x90, instruction, key_operation::kExportEnciphered, 0x00, 0x02}.word(publicKeyId))
        .expectSuccess()
        .copyTo({block, kEncipheredKeySize});
    length = kEncipheredKeySize;
}

}  // namespace qk
