#include "sim/SimulatorTest.h"

namespace qk::test {
namespace {

using Files = TokenFixture;

const Role kBuilder{"builder", [](const Arguments&) {
                        const Token token = Token::present();
                        personalise(token.hDev());
                        presentUserPin(token.hDev());
                        ZOR_SelDF(token.hDev(), kKeyDf, nullptr, 0);
                        ZOR_CreateEF(token.hDev(), 0x0101, QK_EFTYPE_BINARY, 0x0F1F, 299);
                        return static_cast<int>(writeCurrentEf(token.hDev(), pattern(299)));
                    }};

TEST_F(Files, ATreeThatOneProcessBuiltIsReadByAnother)
{
    for (const sim::Profile& profile : {sim::Profile{}, {.deviceFlag = 1, .moreDataReplies = true}}) {
        useToken(profile);
        ASSERT_EQ(ChildProcess{kBuilder}.wait(), 0);
        replug();
        ASSERT_OK(ZOR_SelDF(hDev(), kKeyDf, nullptr, 0));
        EXPECT_EQ(readEf(hDev(), 0x0101), pattern(299));

        sim::Card built = card();
        EXPECT_EQ(*built.file(kKeyDf, 0x0101), (sim::File{0x0101, 0, 0x0F1F, 299, pattern(299), {}}));
        EXPECT_EQ(built.key(sim::kMasterFile, QK_PINREF_USER)->value, sim::copyOf(kUserPinValue));
    }
}

TEST_F(Files, AProtectedFileOpensWithThePinAndClosesWithAReset)
{
    personalise(hDev());
    ASSERT_OK(presentUserPin(hDev()));
    ASSERT_OK(ZOR_SelDF(hDev(), kKeyDf, nullptr, 0));
    ASSERT_OK(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x1F1F, 8));
    ASSERT_OK(QKReset(hCard()));

    ASSERT_OK(ZOR_SelDF(hDev(), kKeyDf, nullptr, 0));
    EXPECT_EQ(writeEf(hDev(), 1, pattern(8)), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(readEf(hDev(), 1), Bytes{});
    ASSERT_OK(presentUserPin(hDev()));
    EXPECT_OK(writeEf(hDev(), 1, pattern(8)));
    EXPECT_EQ(readEf(hDev(), 1), pattern(8));
}

TEST_F(Files, ADirectorysRightGovernsCreatingAndDeleting)
{
    personalise(hDev());
    play(hDev(), {
                     {"00A4 0000 02 6F04", "9F0C05 6F04 38 0000 9000"},
                     {"80E0 0000 08 0001 0000 0F0F 0004", "6982"},
                     {"0020 002A 06 112233445566"},
                     {"80E0 0000 08 0001 0000 0F0F 0004"},
                     {"80E0 0000 08 0001 0000 0F0F 0004", "6A80"},
                     {"80E0 0000 0B 6F05 3800 0F0F 4142434445"},
                     {"00E4 0000 02 6F04", "6982"},  // the master file wants the SO PIN
                     {"00E4 0000 00", "6982"},
                     {"0020 006D 06 999999999999"},
                     {"00E4 0000 02 6F04"},
                     {"00A4 0400 05 4142434445", "6A82"},  // gone with its parent
                     {"00E4 0000 02 6F04", "6A81"},
                     {"00E4 0000 00"},
                     {"00A4 0000 02 3F00", "6A81"},
                     {"00A4 0000 02 6F04", "6A82"},
                     {"80CA 0003 02", "0000 9000"},
                 });
    EXPECT_FALSE(card().activated);
}

TEST_F(Files, HaveBoundsAndKeepTheirSecrets)
{
    ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
    play(hDev(), {
                     {"00B0 0000 01", "6986"},
                     {"80E0 0000 08 9F0C 0000 3F3F 0004"},  // no right counts before activation
                     {"00A4 0200 02 9F0C", "9F0C05 9F0C 00 0004 9000"},
                     {"00D6 0002 02 AABB"},
                     {"00D6 0003 02 CCDD", "6700"},
                     {"00B0 0001 04", "6C03"},
                     {"00B0 0001 03", "00AABB 9000"},
                     {"00B0 0004 01", "6B00"},
                     {"00E4 0200 02 9F0C"},
                     {"00B0 0000 01", "6986"},
                     {"00E4 0200 02 9F0C", "6A82"},
                     {"80E0 0000 08 0002 0B00 0F0F 0024"},
                     {"00B0 0000 01", "6982"},
                     {"80E0 0000 08 0003 1000 0F0F 0024"},
                     {"00B0 0000 01", "6982"},
                     {"80E0 0000 08 0004 0900 0F0F 0010"},
                     {"00B0 0000 01", "6982"},
                     {"80D4 0000 0E 160C01010F0F 0102030405060708"},
                     {"80D4 0000 0E 160C01010F0F 0807060504030201"},
                     {"80D4 0000 0E 170C01010F0F 0102030405060708", "6A84"},
                 });
}

TEST_F(Files, TakeAndGiveBackFiniteSpace)
{
    useToken({.deviceKind = 4, .version = 0x1234, .attribute1 = 5, .attribute2 = 6, .capacityKiB = 100});
    const auto information = [this] {
        ZOR_DEVINFO info{};
        EXPECT_OK(ZOR_GetDevInfo(hDev(), &info));
        return info;
    };
    const ZOR_DEVINFO blank = information();
    EXPECT_THAT(std::vector({blank.dwDevType, blank.dwTotalSize, blank.dwFreeSize, blank.dwCosVersion,
                             blank.dwDevAttr1, blank.dwDevAttr2}),
                testing::ElementsAre(9, 102400, 102400, 0x1234, 5, 6));
    EXPECT_EQ(toHex(blank.byDevId), toHex(card().profile.serial));

    ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
    ASSERT_OK(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x0F0F, 60000));
    EXPECT_LT(information().dwFreeSize, 42400U);
    EXPECT_EQ(ZOR_CreateEF(hDev(), 2, QK_EFTYPE_BINARY, 0x0F0F, 60000), QK_ERR_NO_SPACE);
    ASSERT_OK(ZOR_DelEF(hDev(), 1));
    EXPECT_OK(ZOR_CreateEF(hDev(), 2, QK_EFTYPE_BINARY, 0x0F0F, 60000));
}

TEST_F(Files, TheProductCodeOutlastsAnErasureOnlyInAReservedSection)
{
    for (const bool sections : {true, false}) {
        useToken({.reservedSections = sections});
        ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
        ASSERT_OK(ZOR_WritePCODE(hDev(), 0x01020304, 7));
        DWORD code = 0;
        DWORD version = 0;
        ASSERT_OK(ZOR_ReadPCODE(hDev(), &code, &version));
        EXPECT_EQ(code, 0x01020304U);

        ASSERT_OK(ZOR_DelMF(hDev()));
        EXPECT_EQ(ZOR_ReadPCODE(hDev(), &code, &version), sections ? 0 : QK_ERR_MF_NOT_FOUND);
        EXPECT_EQ(code, 0x01020304U);
    }
}

}  // namespace
}  // namespace qk::test
