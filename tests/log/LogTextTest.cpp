#include "log/LogText.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

std::string formatted(const char* format, std::initializer_list<TraceArg> arguments)
{
    LogText text;
    text.format(format, arguments);
    return text.c_str();
}

const auto* const kUnreadable = reinterpret_cast<const char*>(0x10);

TEST(LogText, ShowsNumbersAsPrintfDoes)
{
    for (const char* format : {"%d", "%03d", "%5d", "%x", "%X", "%0X", "<%08x>", "%02x%%"}) {
        for (const unsigned number : {0U, 7U, 0xABCU, 0x7FFFFFFFU, 0x88000067U, 0xFFFFFFFFU}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, format, number);
            EXPECT_EQ(formatted(format, {number}), expected) << format;
        }
    }
    EXPECT_EQ(formatted("%d %x", {-1, -1}), "-1 ffffffff");
    EXPECT_EQ(formatted("%08x", {reinterpret_cast<void*>(UINTPTR_MAX)}), std::string(2 * sizeof(void*), 'f'));
}

TEST(LogText, ShowsTextHexAndMasks)
{
    const Bytes bytes = fromHex("0AF1");
    const std::vector<char> unterminated{'a', 'b', 'c'};
    const struct {
        TraceArg value;
        const char* shown;
    } cases[] = {
        {"100%d", "100%d"},
        {static_cast<const char*>(nullptr), "(null)"},
        {Text{unterminated.data(), 3}, "abc"},
        {Text{"ab\0cd", 5}, "ab"},
        {Text{nullptr, 3}, "(null)"},
        {Hex{bytes}, "0AF1"},
        {Hex{Bytes{}}, ""},
        {Hex{nullptr, 8}, "(null)"},
        {Hex{kUnreadable, 4097}, "(4097 bytes)"},
        {Masked{}, "******"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted("%s", {c.value}), c.shown);

    const Bytes largest(4096, 0x5A);
    EXPECT_TRUE(formatted("%s", {Hex{largest}}).starts_with("5A5A"));
}

TEST(LogText, AFormatThatDoesNotMatchItsValuesReadsNothing)
{
    EXPECT_EQ(formatted("%x %d %s", {kUnreadable, Hex{kUnreadable, 1}, 0x10}), "10 16 10");
    EXPECT_EQ(formatted("%d , 0x%08x", {Masked{}, Masked{}}), "****** , 0x******");
    EXPECT_EQ(formatted("%n %d %s %08", {1}), "%n 1 %s %08");
    EXPECT_EQ(formatted(nullptr, {}), "(null)");
    EXPECT_EQ(formatted("%2000000000d", {1}), std::string(LogText::kMaxLength, ' '));
}

}  // namespace
}  // namespace qk::test
