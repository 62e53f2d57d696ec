// Writing characters, each with its glyph from the host's font file, into the cells of a token's display.

#include "CosAPI/Exchange.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"
#include "platform/DisplayText.h"
#include "platform/Files.h"
#include "platform/Owned.h"

#include <cstdio>

using namespace qk;

namespace {

using Glyph = std::array<BYTE, 32>;

struct DisplayCell {
    std::array<BYTE, 2> code;
    Glyph glyph;
};

/// As many as a two-byte offset can reach.
constexpr std::size_t kMostCells = 1928;

constexpr char16_t kFullWidthColon = 0xFF1A;

void closeFile(std::FILE* file)
{
    std::fclose(file);
}

/// The font: bare bitmaps, of 16 bytes for ASCII and then of 32 for two ranges of ideographs. Any other
/// character gets the bytes at the start of the file, and what lies beyond its end is blank.
class GlyphFontFile {
public:
    GlyphFontFile()
    {
        if (const std::string folder = platform::systemFolder(); !folder.empty())
            file_.reset(std::fopen(platform::joinPath(folder, "KPX.dll").c_str(), "rb"));
        require(file_ != nullptr, QK_ERR_GENERAL);
    }

    Glyph QK_ReadAsciiGlyph(BYTE character) const
    {
        return read(character >= 0x20 && character <= 0x7E ? character - 0x20 : 0, sizeof(Glyph) / 2);
    }

    Glyph QK_ReadWideGlyph(char16_t codePoint) const
    {
        if (codePoint == kFullWidthColon)
            return fullWidthColon();
        if (codePoint >= 0x3400 && codePoint <= 0x4DB5)
            return read(codePoint - 0x33D0, sizeof(Glyph));
        return read(codePoint >= 0x4E00 && codePoint <= 0x9FA5 ? codePoint - 0x341A : 0, sizeof(Glyph));
    }

private:
    Glyph read(std::size_t index, std::size_t size) const
    {
        Glyph glyph{};
        if (std::fseek(file_.get(), static_cast<long>(index * size), SEEK_SET) == 0)
            std::fread(glyph.data(), 1, size, file_.get());
        return glyph;
    }

    /// The two halves of the narrow colon, each with a blank beside it.
    Glyph fullWidthColon() const
    {
        const Glyph narrow = QK_ReadAsciiGlyph(':');
        Glyph wide{};
        std::copy_n(narrow.begin(), 8, wide.begin());
        std::copy_n(narrow.begin() + 8, 8, wide.begin() + 16);
        return wide;
    }

    Owned<std::FILE, closeFile> file_;
};

void writeCell(HANDLE device, std::size_t index, const DisplayCell& cell)
{
    const Apdu command = Apdu{0x52, 0x40}.word(index * sizeof cell).data({memoryOf(cell)});
    exchangeOr(QK_ERR_CARD_RESPONSE, device, command, 1024).expectSuccess();
}

void QK_WriteWideChar(HANDLE device, const GlyphFontFile& font, std::size_t index, char16_t codePoint,
                      ByteView code)
{
    writeCell(device, index, {{code[0], code[1]}, font.QK_ReadWideGlyph(codePoint)});
}

void QK_WriteAsciiChar(HANDLE device, const GlyphFontFile& font, std::size_t index, BYTE character)
{
    writeCell(device, index, {{character, 0x00}, font.QK_ReadAsciiGlyph(character)});
}

/// Goes on after a cell that fails, and reports the first.
void writeCharacters(HANDLE device, std::string_view doubleByteText, std::string_view singleByteText)
{
    const GlyphFontFile font;
    const std::size_t wideCount = doubleByteText.size() / 2;
    std::u16string codePoints = platform::decodeDisplayText(doubleByteText);
    codePoints.resize(wideCount);

    DWORD firstFailure = ERROR_SUCCESS;
    for (std::size_t i = 0; i < wideCount + singleByteText.size(); ++i) {
        const DWORD result = resultOf([&] {
            if (i < wideCount)
                QK_WriteWideChar(device, font, i, codePoints[i], bytesOf(doubleByteText).subspan(2 * i, 2));
            else
                QK_WriteAsciiChar(device, font, i, bytesOf(singleByteText)[i - wideCount]);
        });
        if (firstFailure == ERROR_SUCCESS)
            firstFailure = result;
    }
    check(firstFailure);
}

}  // namespace

DWORD QKAPI QKWriteCharacter(HANDLE hCard, const char* pszData, DWORD dwCharacterLen, DWORD dwCharLen)
{
    const bool fits = liesWithin(dwCharacterLen / 2, dwCharLen, kMostCells);
    const ApiCall call;
    call.traceHandle(hCard);
    call.trace("pszData [in] = %s", Text{pszData, fits ? dwCharacterLen + dwCharLen : 0});
    call.traceNumber("dwCharacterLen = %d , 0x%08x ", dwCharacterLen);
    call.traceNumber("dwCharLen = %d , 0x%08x ", dwCharLen);

    return resultOf([&] {
        requireArgument(fits);
        if (dwCharacterLen / 2 + dwCharLen == 0)
            return;
        requireArgument(pszData);
        const CardHandle& card = QK_CheckHandle(hCard);
        writeCharacters(card.device, {pszData, dwCharacterLen}, {pszData + dwCharacterLen, dwCharLen});
    });
}
