#include "sim/SimulatorTest.h"

namespace qk::test {
namespace {

// The cryptograms here come from the openssl command, for this serial and the challenge 01 to 08.
constexpr sim::Serial kSerial{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

class Pins : public TokenFixture {
protected:
    void usePersonalised(const sim::Profile& profile = {})
    {
        useToken(profile);
        personalise(hDev());
    }

    void playAfterChallenge(const std::vector<Step>& steps)
    {
        sim::Card challenged = card();
        challenged.session.challenge = fromHex("0102030405060708");
        reader().restore(challenged);
        play(hDev(), steps);
    }
};

TEST_F(Pins, ABlockedPinStaysBlockedUntilItIsUnlockedOrWrittenAnew)
{
    usePersonalised();
    const auto block = [this] {
        DWORD triesLeft = 0;
        EXPECT_EQ(ZOR_VerifyPin(hDev(), QK_PINREF_USER, kSoPinValue, &triesLeft), QK_ERR_PIN_INCORRECT);
        EXPECT_EQ(triesLeft, 2U);
        EXPECT_EQ(ZOR_ChangePin(hDev(), QK_PINREF_USER, kSoPinValue, kSoPinValue, &triesLeft),
                  QK_ERR_PIN_INCORRECT);
        EXPECT_EQ(ZOR_VerifyPin(hDev(), QK_PINREF_USER, kSoPinValue, &triesLeft), QK_ERR_PIN_LOCKED);
        replug();
        EXPECT_EQ(presentUserPin(hDev()), QK_ERR_PIN_LOCKED);
    };

    block();
    const Bytes code = card().profile.unlockCode;
    EXPECT_EQ(ZOR_UnLockUserDev(hDev(), code.data(), lengthOf(code) - 1), QK_ERR_CARD_RESPONSE);
    EXPECT_OK(ZOR_UnLockUserDev(hDev(), code.data(), lengthOf(code)));

    block();
    play(hDev(), {
                     {"80D4 0000 0C 2A8A01550F3F 112233445566", "6982"},
                     {"0020 006D 06 999999999999"},
                     {"80D4 0000 0C 2A8A01550F3F 112233445566"},
                     {"80CA 2A00 01", "05 9000"},
                     {"0020 002A 06 000000000000", "63C4"},
                     {"0020 002A 06 112233445566"},
                     {"80CA 2A00 01", "05 9000"},
                 });
}

TEST_F(Pins, TheLibrarysFormsWorkInEveryModeAndWithTheDeviceFlag)
{
    for (const DWORD flag : {0, 1}) {
        for (const BYTE mode : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "flag " << flag << ", mode " << int{mode});
            usePersonalised({.deviceFlag = flag, .pinMode = mode, .randomFlag = mode == 3});
            DWORD triesLeft = 0;
            EXPECT_OK(ZOR_ChangePin(hDev(), QK_PINREF_SO, kSoPinValue, kUserPinValue, &triesLeft));
            EXPECT_OK(ZOR_VerifyPin(hDev(), QK_PINREF_SO, kUserPinValue, &triesLeft));
            EXPECT_EQ(ZOR_VerifyPin(hDev(), QK_PINREF_SO, kSoPinValue, &triesLeft), QK_ERR_PIN_INCORRECT);
            EXPECT_OK(ZOR_GetPinRetryNum(hDev(), QK_PINREF_SO, &triesLeft));
            EXPECT_EQ(triesLeft, 2U);
            play(hDev(), {{"0020 002A 06 112233445566"}, {"805E 012A 0D 112233445566 FF 665544332211"}});
        }
    }
}

TEST_F(Pins, TheEncipheredFormTakesThreePaddingsAndEachChallengeOnce)
{
    usePersonalised({.serial = kSerial, .pinMode = 2});
    playAfterChallenge({{"8420 002A 08 7F62CFBA3E0496BC", "63C2"}});  // padded with 01 02
    playAfterChallenge({{"8420 002A 08 48CDE45A433ACB61"}});
    playAfterChallenge({{"8420 002A 08 2B39BBD7544A002E"}});
    playAfterChallenge({
        {"80CA 0001 08", "A1A2A3A4A5A6A7A8 9000"},
        {"8420 002A 08 91F831C3AD6E7BFE"},
        {"8420 002A 08 91F831C3AD6E7BFE", "6985"},
        {"8420 022A 08 3D1C48AADEF83841", "6A86"},
    });
}

TEST_F(Pins, TheChallengeResponseFormsCheckResponseAndMac)
{
    usePersonalised({.pinMode = 4});
    playAfterChallenge({{"8420 022A 08 3D1C48AADEF83840", "63C2"}});
    playAfterChallenge({{"8420 022A 08 3D1C48AADEF83841"}});
    playAfterChallenge({{"805E 022A 14 3D1C48AADEF83840 D2B2A1C0C4F5E8FD D15BD43A", "63C2"}});
    playAfterChallenge({{"805E 022A 14 3D1C48AADEF83841 D2B2A1C0C4F5E8FD D15BD43B", "6988"}});
    playAfterChallenge({
        {"805E 022A 14 3D1C48AADEF83841 D2B2A1C0C4F5E8FD D15BD43A"},
        {"0020 002A 06 665544332211"},
    });
}

TEST_F(Pins, TheLevelFollowsTheLastKeyThatWasRight)
{
    usePersonalised();
    const std::string newAuthenticationKey = "80D4 0000 16 E31166FF0F66" + toHex(pattern(16));
    playAfterChallenge({
        {"80CA 0003 02", "0000 9000"},
        {"0020 006D 06 999999999999"},
        {"80CA 0003 02", "0003 9000"},
        {newAuthenticationKey, "6982"},
        {"0020 002A 06 112233445566"},
        {"0020 002A 06 000000000000", "63C2"},
        {"80CA 0003 02", "0002 9000"},
        {"9082 00E3 10 83A3209C062DD1BADC7EB9A929777717"},
        {"80CA 0003 02", "0003 9000"},
        {newAuthenticationKey},
    });
    playAfterChallenge({{"9082 00E3 10 83A3209C062DD1BADC7EB9A929777717", "63CE"}});
}

TEST_F(Pins, ACardWithTheDeviceFlagTakesOnlyTheDeviceKeyInTheOrdinaryForm)
{
    useToken({.deviceFlag = 1});
    ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
    ASSERT_OK(ZOR_CreateEF(hDev(), 0x6F01, QK_EFTYPE_KEYFILE, 0x1F3F, 0x100));
    play(hDev(), {
                     {"80D4 0000 16 000300010F0F" + toHex(pattern(16))},
                     {"80D4 0000 0C 2A8A01550F3F 112233445566", "6A80"},
                 });
    EXPECT_EQ(card().key(sim::kMasterFile, 0)->value, pattern(16));
}

}  // namespace
}  // namespace qk::test
