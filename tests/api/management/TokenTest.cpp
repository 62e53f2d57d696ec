// The token as a whole: its life from format to erasure, its device data, and its one application.
#include "support/FormattedToken.h"
#include "support/ReferenceCipher.h"

#include <cstring>

namespace qk::test {
namespace {

using testing::UnorderedElementsAre;

using WholeToken = FormattedToken;

std::string word(std::size_t value)
{
    return toHex(Bytes{static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)});
}

/// "parent/id access" for each DF, and "parent/id access type size" for each EF.
std::vector<std::string> treeOf(const sim::Card& card)
{
    std::vector<std::string> tree;
    for (const sim::Directory& df : card.directories) {
        tree.push_back(word(df.parent) + '/' + word(df.id) + ' ' + word(df.access));
        for (const sim::File& ef : df.files) {
            tree.push_back(word(df.id) + '/' + word(ef.id) + ' ' + word(ef.access) + ' ' +
                           std::to_string(ef.type) + ' ' + std::to_string(ef.size));
        }
    }
    return tree;
}

Text labelOf(HANDLE hCard)
{
    std::string label(32, '?');
    DWORD length = lengthOf(label);
    const DWORD result = QKReadLabel(hCard, label.data(), &length);
    return {result, result == 0 ? label.substr(0, length) : ""};
}

/// The simulated card's way to prove a key: SM4 of a challenge, filled with zeros.
Bytes cryptogramFor(HANDLE hCard, const Bytes& key)
{
    Bytes block(16);
    EXPECT_EQ(QKGenRandom(hCard, 8, block.data()), 0U);
    return referenceEncrypt("SM4-ECB", key, {}, block, Padding::none);
}

TEST_F(WholeToken, FormatLeavesExactlyThisTree)
{
    EXPECT_TRUE(card().activated);
    EXPECT_THAT(treeOf(card()),
                UnorderedElementsAre("3F00/3F00 3838", "3F00/6F01 1F3F 9 2560", "3F00/6F08 0F1F 0 64",
                                     "3F00/6F03 0F1F 0 34", "3F00/1E01 0F1F 0 16", "3F00/6F02 0F3F 0 96",
                                     "3F00/6F13 0F0F 0 300", "3F00/6F04 1F0F", "6F04/7F02 0F0F 0 40",
                                     "3F00/6F00 0F0F", "6F00/6F03 0F0F 9 2560", "6F00/8F00 0F0F 0 260",
                                     "3F00/6F10 0F0F", "6F10/6F03 0F0F 9 8448", "3F00/6F11 0F0F",
                                     "3F00/6F12 0F0F", "3F00/7F00 0F0F"));
    EXPECT_EQ(contentOf(kMF, 0x6F08), join({fromHex("0000 0505"), Bytes(60)}));
    EXPECT_EQ(contentOf(kMF, 0x6F02), join({bytesOf("PSCZ"), fromHex("01000000"), Bytes(88)}));
    EXPECT_EQ(contentOf(kMF, 0x6F13), Bytes(300, 0xFF));
    EXPECT_EQ(contentOf(0x6F04, 0x7F02), join({fromHex("00000000 FFFFFFFF"), Bytes(32)}));
    EXPECT_EQ(labelOf(hCard()), Text(0, kLabel));
}

TEST_F(WholeToken, IsUsedBlockedUnblockedErasedAndFormattedAgain)
{
    const std::vector<std::string> freshTree = treeOf(card());
    logIn();
    ASSERT_EQ(QKCreateContainer(hCard(), "old"), 0U);

    for (DWORD left = kPinLimit - 1; left > 0; --left)
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "wrong"), Number(QK_ERR_PIN_INCORRECT, left));
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "wrong"), Number(QK_ERR_PIN_LOCKED, 0));
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), kUserPin), Number(QK_ERR_PIN_LOCKED, 0));
    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kSoPin, "unblocked").first, 0U);
    EXPECT_EQ(ask(QKGetUserPinRetryNum, hCard()), Number(0, kPinLimit));
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "unblocked").first, 0U);

    // Neither refusal costs the token anything. The cached PIN goes all the same, since it goes before the
    // card is asked.
    const QK_FORMATINFO again{"Again", "so", 3, "user", 3, 0};
    EXPECT_EQ(QKFormat(hCard(), again), QK_ERR_CREATE_MF);
    EXPECT_EQ(QKErase(hCard()), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 1));
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "unblocked").first, 0U);

    logInAsOfficer();
    ASSERT_EQ(QKErase(hCard()), 0U);
    EXPECT_TRUE(card().directories.empty());
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
    EXPECT_EQ(QKErase(hCard()), QK_ERR_MF_NOT_FOUND);

    ASSERT_EQ(QKFormat(hCard(), again), 0U);
    EXPECT_EQ(treeOf(card()), freshTree);
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 0));
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "user").first, 0U);
}

TEST_F(WholeToken, FormatForgetsWhatWasCachedOfATokenErasedElsewhere)
{
    logIn();
    ASSERT_EQ(QKCreateContainer(hCard(), "old"), 0U);
    reader().restore({.profile = card().profile});

    format();
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 0));
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
}

TEST_F(WholeToken, TheLabelIsWrittenWithThePinAndReadWithoutATerminator)
{
    EXPECT_EQ(QKWriteLabel(hCard(), "No"), QK_ERR_SECURITY_STATUS);
    logIn();
    const std::string longest(32, 'L');
    EXPECT_EQ(QKWriteLabel(hCard(), ""), QK_ERR_LABEL);
    EXPECT_EQ(QKWriteLabel(hCard(), (longest + 'L').c_str()), QK_ERR_LABEL);
    EXPECT_EQ(QKWriteLabel(hCard(), longest.c_str()), 0U);
    EXPECT_EQ(labelOf(hCard()), Text(0, longest));

    EXPECT_EQ(QKWriteLabel(hCard(), "ab"), 0U);
    EXPECT_EQ(contentOf(kMF, 0x6F03), join({fromHex("0002"), bytesOf("ab"), Bytes(30, 'L')}));
    EXPECT_EQ(ask(QKReadLabel, hCard(), nullptr), Number(0, 2));

    char buffer[] = "???";
    DWORD length = 1;
    EXPECT_EQ(QKReadLabel(hCard(), buffer, &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_STREQ(buffer, "???");
    EXPECT_EQ(QKReadLabel(hCard(), buffer, &length), 0U);
    EXPECT_STREQ(buffer, "ab?");
}

TEST_F(WholeToken, TheStoredLabelLengthIsNotTrusted)
{
    const struct {
        Bytes file;
        Text label;
    } cases[] = {
        {join({fromHex("0021"), Bytes(32, 'L')}), {QK_ERR_DATA_CORRUPT, ""}},
        {join({fromHex("0102"), Bytes(32, 'L')}), {QK_ERR_DATA_CORRUPT, ""}},
        {fromHex("0002 6162"), {0, "ab"}},
        {fromHex("0003 6162"), {QK_ERR_READ_FILE, ""}},
        {fromHex("00"), {QK_ERR_READ_FILE, ""}},
    };
    for (const auto& c : cases) {
        uproot(kMF, 0x6F03);
        plant(kMF, 0x6F03, c.file);
        EXPECT_EQ(labelOf(hCard()), c.label) << toHex(c.file);
    }
}

TEST_F(WholeToken, ReportsItsSerialSizesAndCapability)
{
    sim::Serial serial{};
    EXPECT_EQ(QKGetSerial(hCard(), serial.data()), 0U);
    EXPECT_EQ(serial, card().profile.serial);
    EXPECT_EQ(ask(QKGetTotalSize, hCard()), Number(0, 128 * 1024));
    EXPECT_EQ(ask(QKGetFreeSize, hCard()), Number(0, card().freeSpace()));

    for (const auto& [capabilities, lastWord] :
         {std::pair<BYTE, const char*>{0x04, "04000000"}, {0x0B, "EEEEEEEE"}}) {
        useToken({.serial = serial, .capabilities = capabilities});
        QK_DEVICEINFO info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(QKGetDeviceInfo(hCard(), &info), 0U);
        const std::span record{reinterpret_cast<const BYTE*>(&info), sizeof info};
        EXPECT_EQ(toHex(record.subspan(32)), toHex(join({serial, Bytes(56, 0xEE), fromHex(lastWord)})));
    }
}

TEST_F(WholeToken, KeepsItsSerialTextBesideItsProductCode)
{
    const Bytes text = pattern(31, 'A');
    const auto* unterminated = reinterpret_cast<const char*>(text.data());
    EXPECT_EQ(QKWriteDSN(hCard(), unterminated, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKWriteDSN(hCard(), unterminated, 31), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKWriteDSN(hCard(), unterminated, 30), 0U);
    EXPECT_EQ(QKWritePCODE(hCard(), 0x01020304), 0U);
    EXPECT_TRUE(toHex(card().reservedSections[0]).ends_with("0403020101"));
    EXPECT_EQ(ask(QKReadPCODE, hCard()), Number(0, 0x01020304));

    EXPECT_EQ(ask(QKReadDSN, hCard(), nullptr), Number(0, 30));
    Bytes read(30);
    DWORD length = 29;
    EXPECT_EQ(QKReadDSN(hCard(), read.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(QKReadDSN(hCard(), read.data(), &length), 0U);
    EXPECT_EQ(read, pattern(30, 'A'));
}

TEST_F(WholeToken, WithoutReservedSectionsItHasAProductCodeButNoSerialText)
{
    useToken({.reservedSections = false});
    format();
    logInAsOfficer();
    EXPECT_EQ(QKWritePCODE(hCard(), 0x01020304), 0U);
    EXPECT_EQ(ask(QKReadPCODE, hCard()), Number(0, 0x01020304));
    EXPECT_EQ(QKWriteDSN(hCard(), "text", 4), QK_ERR_NOT_SUPPORTED);
    EXPECT_EQ(ask(QKReadDSN, hCard(), nullptr).first, ERROR_INVALID_DRIVE);
}

TEST_F(WholeToken, DeviceAuthenticationAllowsItsKeyToBeChanged)
{
    const Bytes oldKey = bytesOf("development only");
    const Bytes newKey = pattern(16);
    EXPECT_EQ(QKChangeDevAuth(hCard(), newKey.data(), 16), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(QKDevAuth(hCard(), cryptogramFor(hCard(), oldKey).data(), 16), 0U);
    EXPECT_EQ(QKChangeDevAuth(hCard(), newKey.data(), 16), 0U);
    EXPECT_EQ(QKDevAuth(hCard(), cryptogramFor(hCard(), oldKey).data(), 16), QK_ERR_CARD_RESPONSE);

    uproot(0x6F00, 0x8F00);
    EXPECT_EQ(QKDeviceAuth(hCard(), cryptogramFor(hCard(), newKey).data(), 16), 0U);
    EXPECT_EQ(contentOf(0x6F00, 0x8F00), join({Bytes{1}, Bytes(259)}));
}

TEST_F(WholeToken, ReportsItsApplicationTags)
{
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0x1));
    overwrite(kMF, 0x6F02, 16, bytesOf("CSNM"));
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0x5));
    overwrite(kMF, 0x6F02, 3, bytesOf("z"));
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0x4));

    uproot(kMF, 0x6F02);
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0));
    plant(kMF, 0x6F02, join({bytesOf("PSCZ"), Bytes(91)}));
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0)) << "one byte short";

    simulator().failExchange(1);
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(sim::kErrLost, 0));
    useToken();
    EXPECT_EQ(ask(QKGetHWApp, hCard()), Number(0, 0x80000000));
}

TEST_F(WholeToken, TheHandleStandsForTheApplication)
{
    recordApdus();
    HANDLE application = nullptr;
    EXPECT_EQ(QKSelectApp(hCard(), nullptr, &application), 0U);
    EXPECT_EQ(application, hCard());
    EXPECT_EQ(QKSelectApp(hCard(), "any", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKCreateApp(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), 0U);
    EXPECT_EQ(QKListApp(nullptr, nullptr, nullptr), 0U);
    EXPECT_EQ(QKCloseApp(application), 0U);
    EXPECT_THAT(apdus(), testing::IsEmpty());
}

TEST_F(WholeToken, DeletingTheApplicationResetsTheSoPinAndDeletesOnlyContainers)
{
    logIn();
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_EQ(QKCreateContainer(hCard(), name), 0U);
    ASSERT_EQ(QKDelContainer(hCard(), "b"), 0U);
    ASSERT_EQ(QKCreateFile(hCard(), {1, 0, 0, 0, 10, {}}), 0U);
    alter([](sim::Card& card) { card.key(kMF, 0x6D)->triesLeft = 0; });
    logOut();

    EXPECT_EQ(QKDeleteApp(hCard(), nullptr), 0U);
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 0));
    EXPECT_EQ(card().directory(0x6F04)->files.size(), 1U);
    EXPECT_EQ(toHex(card().key(kMF, 0x6D)->header()), "6D8A03550F3F");
    EXPECT_EQ(ask(QKVerifySOPin, hCard(), kDefaultPin).first, 0U);
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), kUserPin).first, 0U);
    EXPECT_TRUE(has(0x6F11, 1));
}

TEST_F(WholeToken, TheApplicationOfATokenFromAnotherSeedStays)
{
    logIn();
    ASSERT_EQ(QKCreateContainer(hCard(), "kept"), 0U);
    alter([](sim::Card& card) { card.key(kMF, 0x6E)->value = Bytes(6); });

    EXPECT_EQ(QKDeleteApp(hCard(), nullptr), QK_ERR_PIN_INCORRECT);
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 1));
    EXPECT_EQ(ask(QKVerifySOPin, hCard(), kSoPin).first, 0U);
}

}  // namespace
}  // namespace qk::test
