#include "sim/SimulatorTest.h"

#include <ctime>

namespace qk::test {
namespace {

using Device = TokenFixture;

TEST_F(Device, AnswersAsItsProfileSays)
{
    const auto record = [](const std::string& type) {
        return "0000000000" + type + std::string(68, '0') + "9000";
    };
    const std::string block = toHex(pattern(16));
    const struct {
        sim::Profile profile;
        std::vector<Step> steps;
    } cases[] = {
        {{}, {{"80CA 000C 28", record("03")}, {"80CA 001D 01", "0F 9000"}, {"80CA 0006 01", "30 9000"}}},
        {{.cardType = 1}, {{"80CA 000C 28", record("15")}}},
        {{.cardType = 2}, {{"80CA 000C 28", record("01")}}},
        {{.pinMode = 0, .cardType = 0}, {{"80CA 000C 28", "6A86"}, {"80CA 0016 01", "6A86"}}},
        {{.capabilities = 5, .oldCapabilityQuery = true},
         {{"80CA 001D 01", "6A86"}, {"80CA 000E 01", "05 9000"}}},
        {{.capabilities = sim::kHasSm1}, {{"90F2 0300 00", "6D00"}, {"90FC 0300 00"}}},
        {{.chipType = sim::kChipRsa1024}, {{"9046 0000 04 7F30 7F40", "6D00"}}},
        {{.version = 0x40}, {{"90FD 0200 10" + block}, {"90F7 0100 00 0010" + block, "6700"}}},
        {{.display = false}, {{"804E 0100 01 41", "6D00"}}},
        {{.forcedSafeState = 1}, {{"80CA 0003 02", "0001 9000"}}},
        {{.stoppedClock = {{0x24, 0x12, 0x31, 0x23, 0x59, 0x58}}}, {{"8034 0000 06", "241231235958 9000"}}},
        {{.moreDataReplies = true},
         {{"90FD 0200 10 0123456789ABCDEFFEDCBA9876543210"},
          {"90F7 0100 10 0123456789ABCDEFFEDCBA9876543210", "6110"},
          {"00C0 0000 10", "681EDF34D206965E86B3E94F536E4246 9000"},
          {"00C0 0000 10", "6985"}}},
    };
    for (const auto& c : cases) {
        useToken(c.profile);
        play(hDev(), c.steps);
    }
}

TEST_F(Device, ItsClockRunsInUtc)
{
    const auto now = [] {
        const std::time_t seconds = std::time(nullptr);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d%H%M", std::gmtime(&seconds));
        return std::string{text};
    };
    const std::string before = now();
    const std::string clock = "20" + send(hDev(), fromHex("8034 0000 06")).substr(0, 10);
    EXPECT_THAT(clock, testing::AnyOf(before, now()));
}

TEST_F(Device, KeepsTheCellsOfItsDisplay)
{
    play(hDev(), {{"5240 0044 22" + toHex(pattern(34))}, {"5240 0001 22" + toHex(pattern(34)), "6B00"}});
    EXPECT_EQ(reader().display().cells, join({Bytes(68), pattern(34)}));
}

TEST_F(Device, DigestsAMessageThatComesInBlocks)
{
    const std::string block = "00 000000C0" + toHex(Bytes(192, 'a'));
    play(hDev(), {
                     {"E008 0200" + block, "6985"},
                     {"E008 0100" + block},
                     {"E008 0200" + block},
                     {"E008 0300 00 00000010" + toHex(Bytes(16, 'a')),
                      "518FAE4A256F47B57687BA657F0B670A3476A6D873FD433468557816D084DC41 9000"},
                 });
}

class Ciphers : public TokenFixture {
protected:
    /// Empty when the command fails.
    Bytes run(decltype(ZOR_SM1Enc) command, BYTE keyId, const Bytes& input, DWORD mode = ECB_MODE)
    {
        Bytes output(input.size());
        DWORD size = 0;
        const DWORD result =
            command(hDev(), keyId, mode, iv_.data(), input.data(), lengthOf(input), output.data(), &size);
        return result == ERROR_SUCCESS ? output : Bytes{};
    }

    void importKeys()
    {
        ASSERT_OK(ZOR_SM1ImportKey(hDev(), pattern(32).data(), 32));
        ASSERT_OK(ZOR_SSF33ImportKey(hDev(), pattern(16).data(), 16));
    }

    const Bytes iv_ = pattern(16, 0x40);
};

TEST_F(Ciphers, GiveTheSameResultsInEveryChunkingAndLengthForm)
{
    const Bytes plain = pattern(4112);
    importKeys();
    const Bytes sm1 = run(ZOR_SM1Enc, 0, plain);
    const Bytes ssf33 = run(ZOR_SSF33Enc, 0, plain);
    const Bytes chained = run(ZOR_SM1Enc, 0, plain, CBC_MODE);
    EXPECT_THAT(sm1, testing::AllOf(testing::Ne(plain), testing::Ne(ssf33)));

    // Deciphered block by block, a chain gives each plain block mixed with the block before it.
    Bytes mixed = run(ZOR_SM1Dec, 0, chained);
    ASSERT_EQ(mixed.size(), plain.size());
    std::ranges::transform(mixed, join({iv_, chained}), mixed.begin(), std::bit_xor<BYTE>{});
    EXPECT_EQ(mixed, plain);

    for (const sim::Profile& profile :
         {sim::Profile{}, {.version = 0x40}, {.bufferLength = 0x100, .moreDataReplies = true}}) {
        useToken(profile);
        importKeys();
        EXPECT_EQ(run(ZOR_SM1Dec, 0, sm1), plain);
        EXPECT_EQ(run(ZOR_SSF33Dec, 0, ssf33), plain);
        EXPECT_EQ(run(ZOR_SM1Dec, 0, chained, CBC_MODE), plain);
        EXPECT_EQ(run(ZOR_SSF33Enc, 0, pattern(20)), Bytes{});
    }
}

TEST_F(Ciphers, StoredKeysEqualSessionKeysAndKeepTheirUseCondition)
{
    personalise(hDev());
    const std::string key = toHex(pattern(32));
    play(hDev(), {
                     {"0020 006D 06 999999999999"},
                     {"80E0 0000 0D 6F00 3800 0F0F 4D6F7244466F00"},
                     {"80E0 0000 08 6F03 0900 0F0F 0A00"},
                     {"80D4 0000 16 901400011F0F" + key.substr(32)},
                     {"80D4 0000 16 901500011F0F" + key.substr(32)},
                     {"80D4 0000 16 901400011F0F" + key.substr(0, 32)},
                     {"80D4 0000 16 570E00010F0F" + key.substr(0, 32)},
                 });
    replug();
    importKeys();
    ASSERT_OK(ZOR_SelDF(hDev(), 0x6F00, nullptr, 0));
    EXPECT_EQ(run(ZOR_SSF33Dec, 0, run(ZOR_SSF33Enc, 0x57, iv_)), iv_);
    EXPECT_EQ(run(ZOR_SM1Enc, 0x90, iv_), Bytes{});
    ASSERT_OK(presentUserPin(hDev()));
    EXPECT_EQ(run(ZOR_SM1Dec, 0, run(ZOR_SM1Enc, 0x90, iv_)), iv_);
}

TEST_F(Ciphers, TheEepromKeyOutlastsTheSessionKey)
{
    ASSERT_OK(ZOR_SM1GenKeyEEPROM(hDev()));
    ASSERT_OK(ZOR_GetSM1KeyEEPROM(hDev()));
    const Bytes ciphertext = run(ZOR_SM1Enc, 0, iv_);
    replug();
    EXPECT_EQ(run(ZOR_SM1Dec, 0, ciphertext), Bytes{});
    ASSERT_OK(ZOR_GetSM1KeyEEPROM(hDev()));
    EXPECT_EQ(run(ZOR_SM1Dec, 0, ciphertext), iv_);

    ASSERT_OK(ZOR_ClearSM1Key(hDev()));
    ASSERT_OK(ZOR_ClearSM1KeyEEPROM(hDev()));
    EXPECT_EQ(ZOR_GetSM1KeyEEPROM(hDev()), QK_ERR_CARD_RESPONSE);
    EXPECT_EQ(run(ZOR_SM1Dec, 0, ciphertext), Bytes{});
}

}  // namespace
}  // namespace qk::test
