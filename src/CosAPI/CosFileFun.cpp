// The card's file system.

#include "CosAPI/CosFileFun.h"

#include "CosAPI/CosCommand.h"
#include "CosAPI/FileTree.h"
#include "base/Conversions.h"

namespace qk {
namespace {

constexpr BYTE kSelectFile = 0xA4;
constexpr BYTE kDeleteFile = 0xE4;

/// What stands behind the id in the descriptor of the MF or a DF.
constexpr BYTE kDirectoryType[] = {0x38, 0x00};

/// Offsets travel in two bytes.
constexpr std::size_t kAddressSpace = 0x10000;

/// A range of no bytes sends nothing, so any offset will do.
constexpr bool isAddressable(std::size_t offset, std::size_t length) noexcept
{
    return length == 0 || liesWithin(offset, length, kAddressSpace);
}

ByteView directoryName(const BYTE* name, DWORD length)
{
    requireArgument(length >= 5 && length <= 10);
    return {name, length};
}

/// A command that names a DF: by its name when there is one, else by its id.
Apdu directoryCommand(BYTE instruction, DWORD id, const BYTE* name, DWORD nameLength)
{
    if (name)
        return Apdu{0x00, instruction, 0x04, 0x00}.data({directoryName(name, nameLength)});
    return Apdu{0x00, instruction, 0x00, 0x00, 0x02}.word(id);
}

Reply selectEF(const CosCommand& command, DWORD id)
{
    return command.send(Apdu{0x00, kSelectFile, 0x02, 0x00, 0x02}.word(id))
        .acceptMoreData()
        .failOn(status::kFileNotFound, QK_ERR_FILE_NOT_FOUND)
        .expectSuccess();
}

std::size_t fileChunkSize(HANDLE device)
{
    return usesAlternativeForms(device) ? 96 : 128;
}

/// One ZOR_ReadEF. It stops at the first chunk that comes short, so the count is also where the next byte
/// belongs.
class FileReader {
public:
    FileReader(const CosCommand& command, DWORD start, ByteSpan output, DWORD& count)
        : command_{command}, start_{start}, output_{output}, count_{count}
    {}

    void readAll()
    {
        const std::size_t chunkSize = fileChunkSize(command_.device());
        const std::size_t chunks = (output_.size() + chunkSize - 1) / chunkSize;
        for (std::size_t i = 0; i < chunks && count_ == i * chunkSize; ++i) {
            command_.trace("wCount = %d, wReadNum = %d", i, chunks);
            const std::size_t length = std::min<std::size_t>(chunkSize, output_.size() - count_);
            if ((length + kSplitAt) % 16 == 0)
                readSplit(length);
            else
                readWhole(length, i + 1 == chunks);
        }
    }

private:
    static constexpr std::size_t kSplitAt = 5;

    /// The card wants some lengths in two commands. A refusal here only shows in the count.
    void readSplit(std::size_t length)
    {
        if (store(askTraced(kSplitAt), kSplitAt))
            store(ask(length - kSplitAt), length - kSplitAt);
    }

    void readWhole(std::size_t length, bool isLast)
    {
        Reply reply = askTraced(length);
        if (isLast && reply.isOneOf(status::kWrongLength)) {
            length = std::min<std::size_t>(length, reply.announcedLength());
            reply = ask(reply.announcedLength()).failOnMissingRight();
        }
        store(reply.expectSuccess(QK_ERR_READ_FILE), length);
    }

    Reply ask(std::size_t length) const
    {
        return command_.send(Apdu{0x00, 0xB0}.word(start_ + count_).byte(length), 144);
    }

    Reply askTraced(std::size_t length) const
    {
        command_.trace("VXTransmit begin");
        Reply reply = ask(length);
        command_.trace("VXTransmit end");
        return reply;
    }

    /// Takes up to `length` bytes of a successful reply, and says whether all of them came.
    bool store(const Reply& reply, std::size_t length)
    {
        const std::size_t came = reply.succeeded() ? std::min(length, reply.data().size()) : 0;
        reply.copyTo(output_.subspan(count_, came));
        count_ += static_cast<DWORD>(came);
        return came == length;
    }

    const CosCommand& command_;
    DWORD start_;
    ByteSpan output_;
    DWORD& count_;
};

}  // namespace

void QK_PinSelMF(HANDLE device)
{
    exchange(device, directoryCommand(kSelectFile, QK_MF, nullptr, 0))
        .acceptMoreData()
        .failOn(status::kNoSuchDirectory, QK_ERR_MF_NOT_FOUND)
        .expectSuccess();
}

}  // namespace qk

using namespace qk;

DWORD QKAPI ZOR_CreateMF(HANDLE hCard, const BYTE* pbyCtrlCode, DWORD dwMFRight)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X , pbyCtrlCode = 0x%0X", hCard, pbyCtrlCode);
    return command.run([&] {
        GetCosDevContext(hCard).dwCurrentDF = 0;
        const BYTE filler[4] = {};
        command
            .send(Apdu{0x80, 0xE0, 0x00, 0x00}.data({QK_WordToBytes(QK_MF), kDirectoryType,
                                                     QK_WordToBytes(dwMFRight), bytesOf("Morvek"), filler}))
            .expectSuccess(QK_ERR_CREATE_MF);
    });
}

DWORD QKAPI ZOR_SelMF(HANDLE hCard)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X", hCard);
    return command.run([&] { QK_PinSelMF(hCard); });
}

DWORD QKAPI ZOR_ActiveMF(HANDLE hCard)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X", hCard);
    return command.run([&] {
        GetCosDevContext(hCard).dwCurrentDF = 0;
        check(ZOR_SelMF(hCard));
        command.send(Apdu{0x00, 0x44, 0x00, 0x00, 0x00}).expectSuccess(QK_ERR_ACTIVATE_MF);
    });
}

DWORD QKAPI ZOR_DelMF(HANDLE hCard)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X", hCard);
    return command.run([&] {
        GetCosDevContext(hCard).dwCurrentDF = 0;
        command.send(Apdu{0x00, kDeleteFile, 0x00, 0x00, 0x00})
            .failOnMissingRight()
            .expectSuccess(QK_ERR_DELETE_MF);
    });
}

DWORD QKAPI ZOR_CreateDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen,
                         DWORD dwDFRight)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwDFID = 0x%0X , pbyDFName = 0x%0X , dwDFNameLen = 0x%0X , dwDFRight = 0x%0X", hCard,
        dwDFID, pbyDFName, dwDFNameLen, dwDFRight);
    return command.run([&] {
        const auto id = QK_WordToBytes(dwDFID);
        const BYTE defaultName[] = {'M', 'o', 'r', 'D', 'F', id[0], id[1]};
        const ByteView name = pbyDFName ? directoryName(pbyDFName, dwDFNameLen) : defaultName;

        GetCosDevContext(hCard).dwCurrentDF = 0;
        command.send(Apdu{0x80, 0xE0, 0x00, 0x00}.data({id, kDirectoryType, QK_WordToBytes(dwDFRight), name}))
            .failOn(status::kNoSpace, QK_ERR_NO_SPACE)
            .failOnMissingRight()
            .expectSuccess(QK_ERR_CREATE_DF);
        GetCosDevContext(hCard).dwCurrentDF = dwDFID;
    });
}

DWORD QKAPI ZOR_SelDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwDFID = 0x%0X , pbyDFName = 0x%0X , dwDFNameLen = 0x%0X", hCard, dwDFID,
                  pbyDFName, dwDFNameLen);
    return command.run([&] {
        command.send(directoryCommand(kSelectFile, dwDFID, pbyDFName, dwDFNameLen))
            .acceptMoreData()
            .failOn(status::kFileNotFound, QK_ERR_DF_NOT_FOUND)
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_DelDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwDFID = 0x%0X , pbyDFName = 0x%0X , dwDFNameLen = 0x%0X", hCard, dwDFID,
                  pbyDFName, dwDFNameLen);
    return command.run([&] {
        const Apdu apdu = directoryCommand(kDeleteFile, dwDFID, pbyDFName, dwDFNameLen);
        GetCosDevContext(hCard).dwCurrentDF = 0;
        exchangeOr(QK_ERR_DELDF_TRANSPORT, hCard, apdu)
            .failOn(status::kNoSuchDirectory, QK_ERR_DF_NOT_FOUND)
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_CreateEF(HANDLE hCard, DWORD dwEFID, DWORD dwEFType, DWORD dwEFRight, DWORD dwEFLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X , dwEFType = 0x%0X , dwEFRight = 0x%0X , dwEFLen = 0x%0X",
                  hCard, dwEFID, dwEFType, dwEFRight, dwEFLen);
    return command.run([&] {
        requireArgument(dwEFLen != 0 && dwEFLen < kAddressSpace);
        Apdu apdu{0x80, 0xE0, 0x00, 0x00, 0x08};
        command.send(apdu.word(dwEFID).byte(dwEFType).byte(0x00).word(dwEFRight).word(dwEFLen))
            .failOn(status::kNoSpace, QK_ERR_NO_SPACE)
            .failOn(status::kFileExists, QK_ERR_FILE_EXISTS)
            .failOnMissingRight()
            .expectSuccess(QK_ERR_CREATE_EF);
    });
}

DWORD QKAPI ZOR_SelEF(HANDLE hCard, DWORD dwEFID)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X ", hCard, dwEFID);
    return command.run([&] { selectEF(command, dwEFID); });
}

DWORD QKAPI ZOR_DelEF(HANDLE hCard, DWORD dwEFID)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X ", hCard, dwEFID);
    return command.run([&] {
        command.send(Apdu{0x00, kDeleteFile, 0x02, 0x00, 0x02}.word(dwEFID))
            .failOn(status::kFileNotFound, QK_ERR_FILE_NOT_FOUND)
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_ReadEF(HANDLE hCard, DWORD dwPos, DWORD dwDataLen, BYTE* pbyData, DWORD* pdwReadLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPos = 0x%0X , dwDataLen = 0x%0X , pbyData = 0x%0X , pdwReadLen = 0x%0X",
                  hCard, dwPos, dwDataLen, pbyData, pdwReadLen);
    return command.run([&] {
        requireArgument(pbyData && pdwReadLen);
        *pdwReadLen = 0;
        requireArgument(isAddressable(dwPos, dwDataLen));
        FileReader{command, dwPos, {pbyData, dwDataLen}, *pdwReadLen}.readAll();
    });
}

DWORD QKAPI ZOR_WriteEF(HANDLE hCard, DWORD dwPos, const BYTE* pbyData, const DWORD* pdwDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPos = 0x%0X , pbyData = 0x%0X , pdwDataLen = 0x%0X", hCard, dwPos,
                  pbyData, valueAt(pdwDataLen));
    return command.run([&] {
        requireArgument(pbyData && pdwDataLen && isAddressable(dwPos, *pdwDataLen));
        forEachChunk(*pdwDataLen, fileChunkSize(hCard), [&](std::size_t offset, std::size_t length) {
            command.send(Apdu{0x00, 0xD6}.word(dwPos + offset).data({{pbyData + offset, length}}))
                .failOnMissingRight()
                .expectSuccess(QK_ERR_WRITE_FILE);
        });
    });
}

DWORD QKAPI ZOR_GetEFSize(HANDLE hCard, DWORD dwEFID, DWORD* pdwFileSize)
{
    constexpr DWORD kSizeTag = 0x9F0C;
    constexpr std::size_t kSizeBehindTag = 6;

    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X , pdwFileSize = 0x%0X ", hCard, dwEFID, pdwFileSize);
    return command.run([&] {
        requireArgument(pdwFileSize);
        const Reply reply = selectEF(command, dwEFID);
        for (std::size_t i = 0; i + kSizeBehindTag + 2 <= reply.data().size(); ++i) {
            if (reply.word(i) == kSizeTag) {
                *pdwFileSize = reply.word(i + kSizeBehindTag);
                command.traceResult(ERROR_SUCCESS);
                return;
            }
        }
        command.failQuietly(QK_ERR_GENERAL);
    });
}
