// The reserved sections, and the device serial text and product code in section 0.

#include "CosAPI/CardFiles.h"
#include "CosAPI/CosCommand.h"
#include "base/Conversions.h"

using namespace qk;

namespace {

// A section holds a flag byte, the length of its data, and the data.
constexpr std::size_t kSectionSizes[] = {64, 64, 192};
constexpr std::size_t kLengthAt = 1;
constexpr std::size_t kDataAt = 2;

// Section 0 ends with the product code, low byte first, and its version; so does the product-code file.
using Section0 = std::array<BYTE, kSectionSizes[0]>;
using ProductCodeField = std::array<BYTE, 5>;
constexpr std::size_t kProductCodeAt = 59;
constexpr std::size_t kLongestSerialText = kProductCodeAt - kDataAt;
constexpr BYTE kLargestLengthByte = 59;

/// These commands trace under the file name that the rest of their family uses.
CosCommand baseCommand(HANDLE device, const char* function = __builtin_FUNCTION())
{
    return CosCommand{device, ErrorLine::severe, function, "CosBaseFun.cpp"};
}

std::size_t sectionSize(CosCommand& command, DWORD id)
{
    if (id >= std::size(kSectionSizes))
        command.failQuietly(QK_ERR_ARGUMENT_RANGE);
    return kSectionSizes[id];
}

Reply readSection(const CosCommand& command, DWORD id, std::size_t capacity = Reply::kUsualCapacity)
{
    return command.send(Apdu{0x80, 0x85, 0x00, id, kSectionSizes[id]}, capacity);
}

void writeSection(const CosCommand& command, DWORD id, ByteView section)
{
    command.send(Apdu{0x80, 0x85, 0x01, id}.data({section})).expectSuccess();
}

void fillSection(ByteSpan section, DWORD flag, ByteView data)
{
    section[0] = lowByte(flag);
    section[kLengthAt] = lowByte(data.size());
    copyInto(section.subspan(kDataAt), data);
}

void writeSection0(const CosCommand& command, ByteView serialText, ByteView productCodeField)
{
    constexpr BYTE kFormatted = 1;
    Section0 section{};
    fillSection(section, kFormatted, serialText);
    copyInto(ByteSpan{section}.subspan(kProductCodeAt), productCodeField);
    writeSection(command, 0, section);
}

/// In the legacy form the serial text starts at byte 0 and ends before the first FF.
bool isLegacyForm(const Reply& section0)
{
    return section0.byte(0) > 2;
}

/// A reply that ends before both the FF and `longest` bytes has lost the rest of the text.
ByteView legacySerialText(const Reply& section0, std::size_t longest)
{
    const ByteView bytes = section0.first(std::min(longest, section0.data().size()));
    const auto end = std::find(bytes.begin(), bytes.end(), 0xFF);
    require(end != bytes.end() || bytes.size() == longest, QK_ERR_CARD_RESPONSE);
    return {bytes.begin(), end};
}

/// The end of a section that has come whole.
ByteView productCodeFieldOf(ByteView section0)
{
    require(section0.size() >= sizeof(Section0), QK_ERR_CARD_RESPONSE);
    return section0.last(sizeof(ProductCodeField));
}

ProductCodeField encodeProductCode(DWORD code, DWORD version)
{
    return {lowByte(code), lowByte(code >> 8), lowByte(code >> 16), lowByte(code >> 24), lowByte(version)};
}

void decodeProductCode(ByteView field, DWORD& code, DWORD& version)
{
    code = bigEndianNumber(std::array{field[3], field[2], field[1], field[0]});
    version = field[4];
}

void CreatePCodeFile(const CardFiles& files)
{
    files.selectMF();
    if (ZOR_SelEF(files.device(), QK_EF_PCODE.id) == ERROR_SUCCESS)
        return;
    const DWORD result = files.tryCreateEF(QK_EF_PCODE);
    if (result == QK_ERR_FILE_EXISTS)
        return;
    check(result);
    files.write(Section0{});
}

void ReadPCodeFile(const CardFiles& files, DWORD& code, DWORD& version)
{
    Section0 content{};
    files.selectMF();
    files.selectAndRead(QK_EF_PCODE.id, content);
    decodeProductCode(productCodeFieldOf(content), code, version);
}

void WritePCodeFile(const CardFiles& files, DWORD code, DWORD version)
{
    Section0 content{};
    CreatePCodeFile(files);
    files.selectAndRead(QK_EF_PCODE.id, content);
    copyInto(ByteSpan{content}.subspan(kProductCodeAt), encodeProductCode(code, version));
    files.write(content);
}

}  // namespace

DWORD QKAPI ZOR_ReadReservedSection(HANDLE hCard, DWORD dwSectionID, BYTE* pbyData, DWORD* pdwDataLen)
{
    CosCommand command = baseCommand(hCard);
    command.trace("hCard = 0x%0X , dwSectionID = 0x%0X , pbyData = 0x%0X , pdwDataLen = 0x%0X", hCard,
                  dwSectionID, pbyData, valueAt(pdwDataLen));
    return command.run([&] {
        requireArgument(pbyData && pdwDataLen && *pdwDataLen != 0);
        const std::size_t size = sectionSize(command, dwSectionID);
        if (*pdwDataLen < size)
            command.failQuietly(QK_ERR_SECTION_BUFFER);

        const Reply section = readSection(command, dwSectionID, 192).expectSuccess();
        const BYTE length = section.byte(kLengthAt);
        require(length <= size - kDataAt, QK_ERR_DATA_CORRUPT);
        copyInto({pbyData, size}, section.range(kDataAt, length));
        *pdwDataLen = length;
    });
}

DWORD QKAPI ZOR_WriteReservedSection(HANDLE hCard, DWORD dwSectionID, const BYTE* pbyData, DWORD dwDataLen,
                                     DWORD bRepeatWrite)
{
    CosCommand command = baseCommand(hCard);
    command.trace(
        "hCard = 0x%0X , dwSectionID = 0x%0X , pbyData = 0x%0X , pdwDataLen = 0x%0X , bRepeatWrite = 0x%0X",
        hCard, dwSectionID, pbyData, dwDataLen, bRepeatWrite);
    return command.run([&] {
        requireArgument(pbyData);
        SecretBytes section(sectionSize(command, dwSectionID));
        fillSection(section, bRepeatWrite, {pbyData, dwDataLen});
        writeSection(command, dwSectionID, section);
    });
}

DWORD QKAPI ZOR_ReadDSN(HANDLE hCard, BYTE* pbyDSN, DWORD* pdwBUfLen)
{
    CosCommand command = baseCommand(hCard);
    command.trace("hCard = 0x%0X , pbyDSN = 0x%0X , pdwBUfLen = 0x%0X", hCard, pbyDSN, valueAt(pdwBUfLen));
    return command.run([&] {
        requireArgument(pbyDSN && pdwBUfLen);
        const Reply section = readSection(command, 0)
                                  .failOn(status::kUnknownInstruction, ERROR_INVALID_DRIVE)
                                  .expectSuccess(ERROR_INVALID_DATA);
        ByteView text;
        if (isLegacyForm(section)) {
            text = legacySerialText(section, sizeof(Section0));
            command.traceResult(ERROR_SUCCESS);
        } else {
            require(section.byte(kLengthAt) <= kLargestLengthByte, ERROR_INVALID_DATA);
            text = section.range(kDataAt, section.byte(kLengthAt));
        }
        copyInto({pbyDSN, sizeof(Section0)}, text);
        *pdwBUfLen = lengthOf(text);
    });
}

DWORD QKAPI ZOR_WriteDSN(HANDLE hCard, const BYTE* pbyDSN, DWORD dwBUfLen)
{
    CosCommand command = baseCommand(hCard);
    command.trace("hCard = 0x%0X , pbyDSN = 0x%0X , dwBUfLen = 0x%0X", hCard, pbyDSN, dwBUfLen);
    return command.run([&] {
        requireArgument(pbyDSN && dwBUfLen != 0 && dwBUfLen <= kLongestSerialText);
        const Reply section =
            readSection(command, 0).failOn(status::kUnknownInstruction, QK_ERR_NOT_SUPPORTED).expectSuccess();
        writeSection0(command, {pbyDSN, dwBUfLen}, productCodeFieldOf(section.data()));
    });
}

DWORD QKAPI ZOR_ReadPCODE(HANDLE hCard, DWORD* pdwPCODE, DWORD* pdwVersion)
{
    CosCommand command = baseCommand(hCard);
    command.trace("hCard = 0x%0X , pdwPCODE = 0x%0X , pdwVersion = 0x%0X", hCard, pdwPCODE, pdwVersion);
    return command.run([&] {
        requireArgument(pdwPCODE && pdwVersion);
        Reply section = readSection(command, 0);
        if (section.statusWord() == status::kUnknownInstruction)
            command.checkQuietly(resultOf([&] { ReadPCodeFile(CardFiles{hCard}, *pdwPCODE, *pdwVersion); }));
        else
            decodeProductCode(productCodeFieldOf(section.expectSuccess().data()), *pdwPCODE, *pdwVersion);
    });
}

DWORD QKAPI ZOR_WritePCODE(HANDLE hCard, DWORD dwPCODE, DWORD dwVersion)
{
    CosCommand command = baseCommand(hCard);
    command.trace("hCard = 0x%0X , dwPCODE = 0x%0X , dwVersion = 0x%0X", hCard, dwPCODE, dwVersion);
    return command.run([&] {
        Reply section = readSection(command, 0);
        if (section.statusWord() == status::kUnknownInstruction) {
            command.checkQuietly(resultOf([&] { WritePCodeFile(CardFiles{hCard}, dwPCODE, dwVersion); }));
            return;
        }

        // The serial text is written back, so it must have come whole.
        section.expectSuccess().first(sizeof(Section0));
        ByteView serialText;
        if (isLegacyForm(section))
            serialText = legacySerialText(section, kLongestSerialText);
        else if (section.byte(kLengthAt) <= kLargestLengthByte)
            serialText = section.range(kDataAt, section.byte(kLengthAt));
        writeSection0(command, serialText, encodeProductCode(dwPCODE, dwVersion));
    });
}
