// Character cells. On Windows the double-byte text depends on the code page that Chinese.manifest sets.
#include "support/Process.h"
#include "support/TokenFixture.h"

#include <fstream>

namespace qk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Each pattern counts up from a start of its own, so a glyph read from the wrong offset shows in
// the comparison.
const Bytes kFirstBytes = pattern(32, 0x10);
const Bytes kColon = pattern(16, 0x30);
const Bytes kLetterA = pattern(16, 0x40);
const Bytes kTilde = pattern(16, 0x50);
const Bytes kFirstIdeograph = pattern(32, 0x60);
const Bytes kLastIdeograph = pattern(20, 0x80);  ///< the file ends inside it

/// The command for a cell, whose glyph is filled up with zeros.
std::string cell(const char* offset, const char* code, Bytes glyph)
{
    glyph.resize(32);
    // The length 0x22 is 34 bytes: two of character code and 32 of glyph. Offsets grow by the same
    // 0x22, so the third cell is at 0044.
    return toHex(join({fromHex("5240"), fromHex(offset), fromHex("22"), fromHex(code), glyph}));
}

class DisplayCells : public TokenFixture {
protected:
    DisplayCells()
    {
        // Single-byte glyphs take 16 bytes each from code 0x20 on: 'A' is (65 - 32) * 16 = 528.
        // Ideographs take 32 bytes from 212160 on: U+9FA5 is 20901 places after U+4E00, at 212160
        // + 20901 * 32 = 880992.
        const std::pair<std::streamoff, Bytes> glyphs[] = {
            {0, kFirstBytes},          {416, kColon},           {528, kLetterA}, {1504, kTilde},
            {212160, kFirstIdeograph}, {880992, kLastIdeograph}};
        // The stream closes at the end of the constructor, so the font is complete on disk before
        // a test body runs.
        std::ofstream file{font, std::ios::binary};
        for (const auto& [offset, glyph] : glyphs)
            file.seekp(offset) << std::string(glyph.begin(), glyph.end());
        recordApdus();
    }

    // Removing a file that is already gone is no error, which matters to the test that removes the
    // font itself.
    ~DisplayCells() override { remove(font); }

    const std::filesystem::path font = systemFolder() / "KPX.dll";
};

TEST_F(DisplayCells, CarrySingleByteCharactersWithHalfAGlyph)
{
    EXPECT_EQ(QKWriteCharacter(hCard(), "A~\x7F\x05\xE9", 0, 5), ERROR_SUCCESS);
    // Codes without a glyph, here 7F, 05 and E9, get the first 16 bytes of the font.
    const Bytes first = pattern(16, 0x10);
    EXPECT_THAT(apdus(), ElementsAre(cell("0000", "4100", kLetterA), cell("0022", "7E00", kTilde),
                                     cell("0044", "7F00", first), cell("0066", "0500", first),
                                     cell("0088", "E900", first)));
}

TEST_F(DisplayCells, CarryDoubleByteCharactersFirst)
{
    // U+4E00, U+9FA5, U+3002 and U+FF1A in GBK, and an odd byte that is not shown.
    EXPECT_EQ(QKWriteCharacter(hCard(), "\xD2\xBB\xFD\x9B\xA1\xA3\xA3\xBA~A", 9, 1), ERROR_SUCCESS);
    // The full-width colon borrows the glyph of ':', each half of 8 bytes followed by 8 zeros.
    // U+3002 falls back to the first 32 bytes of the font. The odd byte takes no cell, so 'A'
    // follows directly at 0088.
    const Bytes wideColon = join({pattern(8, 0x30), Bytes(8), pattern(8, 0x38)});
    EXPECT_THAT(apdus(), ElementsAre(cell("0000", "D2BB", kFirstIdeograph),
                                     cell("0022", "FD9B", kLastIdeograph), cell("0044", "A1A3", kFirstBytes),
                                     cell("0066", "A3BA", wideColon), cell("0088", "4100", kLetterA)));
}

TEST_F(DisplayCells, AreAllWrittenThoughOneFails)
{
    simulator().failExchange(2);
    EXPECT_EQ(QKWriteCharacter(hCard(), "AAA", 0, 3), QK_ERR_CARD_RESPONSE);
    // The third cell is still sent after the second has failed, and the call reports the failure
    // at the end.
    EXPECT_THAT(apdus(), SizeIs(3));

    useToken({.display = false});
    EXPECT_EQ(QKWriteCharacter(hCard(), "A", 0, 1), QK_ERR_CARD_RESPONSE);
}

TEST_F(DisplayCells, NoneIsSentWhenTheyAreTooManyOrTheFontIsMissing)
{
    const std::string text(1930, 'A');
    // Two double bytes and 1928 single ones make 1929 cells, and the last would start at 1928 * 34
    // = 65552, beyond a two-byte offset. In the other pairs a 32-bit sum would wrap to 1 and 0 and
    // look harmless.
    for (const auto& [doubleBytes, singleBytes] :
         {std::pair{2U, 1928U}, {2U, 0xFFFFFFFFU}, {0xFFFFFFFFU, 1U}})
        EXPECT_EQ(QKWriteCharacter(hCard(), text.c_str(), doubleBytes, singleBytes), ERROR_INVALID_PARAMETER);

    remove(font);
    // One character fewer passes the count check, with the last cell at 1927 * 34 = 65518, so the
    // error is now that of the missing font.
    EXPECT_EQ(QKWriteCharacter(hCard(), text.c_str(), 2, 1927), QK_ERR_GENERAL);
    EXPECT_THAT(apdus(), IsEmpty());
}

}  // namespace
}  // namespace qk::test
