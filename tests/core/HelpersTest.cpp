// Routines that no exported function shows on their own.
#include "base/Conversions.h"
#include "base/Failure.h"
#include "base/PinValue.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

// From the digests of `openssl md5`; the last seed needs a second round.
TEST(Helpers, APinValueIsTheFirstSixDigitPairsOfAChainOfDigests)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "000480099842"}, {"123456", "394959565788"}, {"100003", "529557615004"}};
    for (const auto& [seed, value] : cases)
        EXPECT_EQ(toHex(QK_DigitsFromSeed(seed)), value) << seed;
}

TEST(Helpers, HexadecimalTextIsReadInEitherCaseAndNothingElseIs)
{
    Bytes bytes(2);
    EXPECT_TRUE(QK_HexToBin("aF01", bytes));
    EXPECT_EQ(QK_BinToHex(bytes), "AF01");
    for (const char* text : {"", "AF0", "AF0G", "AF-1", "AF 1", "0x01"})
        EXPECT_FALSE(QK_HexToBin(text, bytes)) << text;
}

TEST(Helpers, NumbersAreAlignedOrStripped)
{
    EXPECT_EQ(toHex(QK_AlignData(Alignment::right, 4, fromHex("0102"))), "00000102");
    EXPECT_EQ(toHex(QK_AlignData(Alignment::stripZeros, 4, fromHex("00000100"))), "0100");
    EXPECT_EQ(resultOf([] { QK_AlignData(Alignment::right, 1, Bytes(2)); }), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(resultOf([] { QK_AlignData(Alignment::stripZeros, 3, Bytes(3)); }), QK_ERR_CRYPT_FAILED);
}

}  // namespace
}  // namespace qk::test
