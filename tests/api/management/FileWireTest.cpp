// What a read of a user file says to the card as it caches the file, and as it serves it from there.
#include "support/scripted/WireTest.h"

namespace qk::test {
namespace {

constexpr DWORD kSize = 200;

std::string twoDigits(DWORD number)
{
    return toHex(Bytes{static_cast<BYTE>(number)});
}

/// What the card answers to a READ BINARY of that part.
std::string replyWith(const Bytes& content, std::size_t offset, std::size_t length)
{
    return toHex(std::span{content}.subspan(offset, length)) + "9000";
}

Exchanges selectFile(DWORD index)
{
    return {{"00A4 0000 02 6F11"}, {"00A4 0200 02 00" + twoDigits(index)}};
}

/// The rights table, whose first record gives the file this read right.
Exchanges rightsTable(DWORD index, BYTE readRight)
{
    Bytes table(300, 0xFF);
    std::ranges::copy(Bytes{0x00, static_cast<BYTE>(index), MN_NEEDNT_PIN, readRight, readRight},
                      table.begin());
    return {{"00A4 0000 02 3F00"},
            {"00A4 0200 02 6F13"},
            {"00B0 0000 80", replyWith(table, 0, 128)},
            {"00B0 0080 80", replyWith(table, 128, 128)},
            {"00B0 0100 2C", replyWith(table, 256, 44)}};
}

/// A miss on a file of more than 155 bytes: its size, its read right, its whole content and its read right
/// again.
Exchanges readFromTheCard(DWORD index, BYTE rightBefore, BYTE rightAfter)
{
    const Bytes content = pattern(kSize, static_cast<BYTE>(index));
    const Exchanges size = {{"00A4 0000 02 6F11"},
                            {"00A4 0200 02 00" + twoDigits(index), "9F0C 00000000 00C8 9000"},
                            {"00A4 0200 02 00" + twoDigits(index)}};
    const Exchanges wholeContent = {{"00B0 0000 80", replyWith(content, 0, 128)},
                                    {"00B0 0080 48", replyWith(content, 128, 72)}};
    return inOrder({size, rightsTable(index, rightBefore), selectFile(index), wholeContent,
                    rightsTable(index, rightAfter)});
}

/// A hit on a file behind the user PIN: the card shows the PIN, and reads the file's first byte.
Exchanges protectedHit(DWORD index)
{
    return inOrder(
        {{{"80CA 0003 02", "0002 9000"}}, selectFile(index), {{"00B0 0000 01", twoDigits(index) + "9000"}}});
}

Call readWhole(DWORD index)
{
    return CALL(QKReadFile, index, 0, gives(pattern(kSize, static_cast<BYTE>(index))), holds(kSize));
}

using FilesWire = WireTest;

TEST_F(FilesWire, ARightThatChangesWhileTheFileIsReadKeepsItOutOfTheCache)
{
    const struct {
        DWORD index;
        BYTE rightBefore, rightAfter;
        Exchanges nextRead;
    } cases[] = {
        {1, MN_USER_PIN, MN_USER_PIN, protectedHit(1)},
        {2, MN_NEEDNT_PIN, MN_NEEDNT_PIN, {}},
        {3, MN_NEEDNT_PIN, MN_USER_PIN, readFromTheCard(3, MN_USER_PIN, MN_USER_PIN)},
        {4, MN_USER_PIN, MN_NEEDNT_PIN, readFromTheCard(4, MN_USER_PIN, MN_USER_PIN)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        check({
            {readWhole(c.index), readFromTheCard(c.index, c.rightBefore, c.rightAfter)},
            {readWhole(c.index), c.nextRead},
        });
    }
}

}  // namespace
}  // namespace qk::test
