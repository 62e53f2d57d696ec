#include "platform/DisplayText.h"
#include "support/Process.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

using namespace std::string_view_literals;
using platform::decodeDisplayText;

TEST(DisplayText, EndsAtItsLengthOrAZeroByte)
{
    EXPECT_EQ(decodeDisplayText({}), u"");
    EXPECT_EQ(decodeDisplayText("Pay 12"sv.substr(0, 5)), u"Pay 1");
    EXPECT_EQ(decodeDisplayText("Pay\0 12"sv), u"Pay");
}

TEST(DisplayText, GivesOneUnitForEachCharacterOfGbk)
{
    if (kOnWindows)
        GTEST_SKIP() << "Windows converts from the code page of the machine";
    const struct {
        std::string_view bytes;
        std::u16string_view units;
    } cases[] = {
        {"\xD2\xBB\xA3\xBA"
         "1",
         u"\u4E00\uFF1A1"},
        {"\x81\x40", u"\u4E02"},  // not in GB 2312
        {"\x81\x20\xD2\xBB", u"\uFFFD\u4E00"},
        {"\xFF\xD2\xBB\xD2", u"\uFFFD\u4E00\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeDisplayText(c.bytes), c.units);
}

}  // namespace
}  // namespace qk::test
