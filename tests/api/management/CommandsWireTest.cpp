// The commands that the API builds itself. PIN values come from `openssl md5`, the key of the
// challenge-response forms from `openssl sha1`, and the enciphered blocks and the MAC from `openssl enc`.
#include "support/LogWatch.h"
#include "support/scripted/WireTest.h"

namespace qk::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::StartsWith;

// Bytes(1) is one zero byte. The API takes the PIN as a C string, so "user-4711" has to be ten
// bytes long here.
Bytes terminated(const std::string& text)
{
    return join({bytesOf(text), Bytes(1)});
}

const Bytes kPin = terminated("user-4711");
const Bytes kNewPin = terminated("new-2468");

const Exchange kSelectMF{"00A4 0000 02 3F00", "9000", 128};
const Exchange kNoType{"80CA 000C 28", "6A86", 128};
const Exchange kChallenge{"0084 0000 08", "1032547698BADCFE 9000", 128};
const Exchange kNoMode{"80CA 0016 01", "6A86", 128};
const Exchange kCardId{"80CA 0001 08", "C1C2C3C4C5C6C7C8 9000", 128};
const Exchanges kSelections = {kSelectMF, kSelectMF};

// The type is byte 5 of a 40-byte reply, counted from 0: five zero bytes, the type and 34 more
// zero bytes make up the 0x28 that the command asks for.
Exchange cardType(const std::string& byte5)
{
    return {"80CA 000C 28", "0000000000" + byte5 + toHex(Bytes(34)) + "9000", 128};
}

Exchange olderType(const char* reply)
{
    return {"80CA 0006 01", reply, 128};
}

/// All that comes before VERIFY or CHANGE on a card in that mode.
Exchanges opening(const std::string& mode)
{
    // The order matters. The challenge is fetched before the mode is known, so it is in the list
    // even for the modes whose VERIFY is plain.
    return kSelections + Exchanges{cardType("03"), kChallenge, {"80CA 0016 01", mode + "9000", 128}};
}

Exchange plainVerify(const char* reply = "9000")
{
    return {"0020 002A 06 969580587300", reply, 0};
}

/// The flags are read, and written back as these two bytes.
Exchanges flagUpdate(const std::string& stored, const std::string& written)
{
    // The pair of selections is sent twice before the read and once before the write. One byte is
    // set and the other kept: with 0001 stored, a change of the user PIN writes 0101.
    const Exchanges selection = {{"00A4 0000 02 6F00"}, {"00A4 0200 02 8F00"}};
    return selection + selection + Exchanges{{"00B0 0000 02", stored + "9000"}} + selection +
           Exchanges{{"00D6 0000 02" + written}};
}

Call verify(const Argument& triesLeft = untouched())
{
    return CALL(QKVerifyUserPin, kPin, triesLeft);
}

using PinForms = WireTest;

TEST_F(PinForms, VerifyFollowsTheCardsMode)
{
    const Exchange enciphered{"8420 002A 08 375BDC930A60EA7F", "9000", 0};
    // Modes 1 and 5 send the plain form, and modes 2 and 3 need kCardId first. Mode 4 does without
    // it and sets P1 to 02. The officer's PIN differs in P2 alone, 6D instead of 2A.
    check({
        {verify(), opening("01") + Exchanges{plainVerify()}},
        {verify(), opening("05") + Exchanges{plainVerify()}},
        {verify(), opening("02") + Exchanges{kCardId, enciphered}},
        {verify(), opening("03") + Exchanges{kCardId, enciphered}},
        {verify(), opening("04") + Exchanges{{"8420 022A 08 2394ECCEBA12D897", "9000", 0}}},
        {CALL(QKVerifySOPin, kPin, untouched()),
         opening("04") + Exchanges{{"8420 026D 08 2394ECCEBA12D897"}}},
    });

    context.dwDevFlag = 1;
    check({verify(), opening("01") + Exchanges{plainVerify()}});
}

TEST_F(PinForms, ChangeIsSecuredOnlyInMode4)
{
    const Call change = CALL(QKChangeUserPin, kPin, kNewPin, gives(0));
    const Exchanges plain = {{"805E 012A 0D 969580587300 FF 441170798079", "9000", 128}};
    // 0x14 is 20 bytes: the old and the new PIN as blocks of eight and a MAC of four. The first
    // block equals that of VERIFY in mode 4, as PIN and challenge are the same.
    const std::string secured = "14 2394ECCEBA12D897 BB1B2C227F99D56C B30FB2F3";
    // After the change the user's PIN sets the first flag byte and the officer's the second, while
    // the other byte is written back as read. If this update fails, the call reports that error
    // although the card has already accepted the new PIN.
    check({
        {change, opening("01") + plain + flagUpdate("0000", "0100")},
        {change, opening("02") + plain + flagUpdate("0001", "0101")},
        {change,
         opening("04") + Exchanges{{"805E 022A" + secured, "9000", 128}} + flagUpdate("0000", "0100")},
        {CALL(QKChangeSOPin, kPin, kNewPin, gives(0)),
         opening("04") + Exchanges{{"805E 026D" + secured}} + flagUpdate("0000", "0001")},
        {change, opening("01") + plain + Exchanges{{"00A4 0000 02 6F00", "6A82"}}, QK_ERR_DF_NOT_FOUND},
    });
}

TEST_F(PinForms, TheCardTypeChoosesTheChallenge)
{
    const Exchanges rest = {kChallenge, kNoMode, plainVerify()};
    // Type 15 asks for 20 bytes (0x14), yet its block is the one that the 8-byte challenge gives,
    // so the first eight bytes are what counts. Type 02 ends the call with 4 before a challenge. A
    // refused mode question (6A86) leads to the plain form.
    check({
        {verify(), kSelections + Exchanges{cardType("15"),
                                           {"0084 0100 14", "1032547698BADCFE" + toHex(pattern(12)) + "9000"},
                                           {"80CA 0016 01", "04 9000"},
                                           {"8420 022A 08 2394ECCEBA12D897"}}},
        {verify(), kSelections + Exchanges{cardType("01")} + rest},
        {verify(), kSelections + Exchanges{kNoType, olderType("10 9000")} + rest},
        {verify(), kSelections + Exchanges{kNoType, olderType("0F 9000")} + rest},
        {verify(), kSelections + Exchanges{cardType("02")}, 4},
        {verify(), kSelections + Exchanges{kNoType, olderType("6D00")}, 0x6D00},
        {verify(), kSelections + Exchanges{kNoType, olderType("0000")}, QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(PinForms, OnlyAWrongOrBlockedPinTellsTheTriesLeft)
{
    // 63Cx carries the tries left in its last digit: 63C2 gives 2, and 63C0 counts as locked, like
    // 6983. 6982 tells nothing of tries, so the argument stays untouched. For the MF, 6A81 means
    // not found and 6A82 does not.
    check({
        {verify(gives(2)), opening("01") + Exchanges{plainVerify("63C2")}, QK_ERR_PIN_INCORRECT},
        {verify(gives(0)), opening("01") + Exchanges{plainVerify("63C0")}, QK_ERR_PIN_LOCKED},
        {verify(gives(0)), opening("01") + Exchanges{plainVerify("6983")}, QK_ERR_PIN_LOCKED},
        {verify(), opening("01") + Exchanges{plainVerify("6982")}, QK_ERR_CARD_RESPONSE},
        {verify(), {kSelectMF, {"00A4 0000 02 3F00", "6A81"}}, QK_ERR_MF_NOT_FOUND},
        {verify(), {kSelectMF, {"00A4 0000 02 3F00", "6A82"}}, QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(PinForms, NoPinIsSentAfterARefusedOrShortReply)
{
    // The claimed lengths are one byte short: 5 bytes end just before the type at byte 5, and 7
    // miss the last byte of the challenge or of kCardId. No list goes on to a VERIFY.
    const Exchanges failures[] = {
        kSelections + Exchanges{cardType("03").claiming(5)},
        kSelections + Exchanges{kNoType, olderType("9000")},
        kSelections + Exchanges{cardType("03"), kChallenge.claiming(7)},
        kSelections + Exchanges{cardType("03"), kChallenge, {"80CA 0016 01", "6D00"}},
        opening(""),
        opening("02") + Exchanges{kCardId.claiming(7)},
    };
    for (const Exchanges& exchanges : failures)
        check({verify(), exchanges, QK_ERR_CARD_RESPONSE});
}

using DeviceCommands = WireTest;

TEST_F(DeviceCommands, AuthenticationAlwaysCarries16Bytes)
{
    // QKDevAuth cuts 20 bytes down to 16 and fills 8 up with zeros. QKDeviceAuth insists on
    // exactly 16 and updates the flags, but not after a refusal. QKChangeDevAuth sends 0x16 = 22
    // bytes, a head of six and 16 of the 20 it is given.
    const std::string command = "9082 00E3 10" + toHex(pattern(16));
    check({
        {CALL(QKDevAuth, pattern(16), 16), {{command, "9000", 512}}},
        {CALL(QKDevAuth, pattern(20), 20), {{command, "63C3"}}, QK_ERR_CARD_RESPONSE},
        {CALL(QKDevAuth, pattern(8), 8), {{"9082 00E3 10" + toHex(join({pattern(8), Bytes(8)}))}}},

        {CALL(QKDeviceAuth, pattern(16), 16),
         Exchanges{kSelectMF, {command, "9000", 0}} + flagUpdate("0001", "0001")},
        {CALL(QKDeviceAuth, pattern(16), 16), {kSelectMF, {command, "63C3"}}, QK_ERR_CARD_RESPONSE},
        {CALL(QKDeviceAuth, pattern(15), 15), {}, ERROR_INVALID_PARAMETER},
        {CALL(QKDeviceAuth, pattern(17), 17), {}, ERROR_INVALID_PARAMETER},

        {CALL(QKChangeDevAuth, pattern(20), 20),
         {kSelectMF, {"80D4 0000 16 E31166FF0F66" + toHex(pattern(16))}}},
        {CALL(QKChangeDevAuth, pattern(15), 15), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(DeviceCommands, TheClockIsReadAsBcd)
{
    // The digits read as written, 24-12-31 23:59:58. The result is eight little-endian words: E807
    // is 0x07E8 = 2024 and 3A00 is 58. A null buffer still costs the exchange, and a reply of five
    // bytes leaves the buffer as it was.
    const Exchange clock{"8034 0000 06", "241231235958 9000", 128};
    check({
        {CALL(QKGetTimepiece, gives(fromHex("E807 0C00 0000 1F00 1700 3B00 3A00 0000"))), {clock}},
        {CALL(QKGetTimepiece, nullptr), {clock}},
        {CALL(QKGetTimepiece, untouched(16)), {clock.claiming(5)}, QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(DeviceCommands, ResetIsTheTransports)
{
    EXPECT_EQ(QKReset(card), 0U);
    EXPECT_THAT(script().arguments["VXReset"], Contains(32));
    script().failures["VXReset"] = kTransportError;
    EXPECT_EQ(QKReset(card), kTransportError);
}

TEST_F(DeviceCommands, RandomBytesAreDeliveredButNotTraced)
{
    const LogWatch log;
    // Ten bytes take two challenges of eight: the whole first one and two bytes of the second,
    // which the script makes the same. The refused first command does not end the call.
    check({CALL(QKGenRandom, 10, gives(fromHex("1032547698BADCFE 1032"))),
           {{"80CA 001F 01", "6D00"}, kChallenge, kChallenge}});
    EXPECT_THAT(log.linesOf("QKGenRandom"),
                ElementsAre(StartsWith("hCard = 0x"), "dwRandomLen = 10 , 0x0000000a ",
                            "pbRandom [out] = ******", "dwRet = 0 , 0x00000000 "));
}

TEST_F(DeviceCommands, APinIsTracedMaskedAndARefusedArgumentEndsTheLines)
{
    const LogWatch log;
    // The count goes in as 9 and comes out as 2, and the trace shows both. The return code appears
    // as a signed decimal and in hex: 0x8800003d is -2013265859.
    check({
        {verify(holds(9, 2)), opening("01") + Exchanges{plainVerify("63C2")}, QK_ERR_PIN_INCORRECT},
        {CALL(QKVerifySOPin, nullptr, untouched()), {}, ERROR_INVALID_PARAMETER},
    });
    EXPECT_THAT(log.linesOf("QKVerifyUserPin"),
                ElementsAre(StartsWith("hCard = 0x"), "szUserPin [in] = ******",
                            "*pdwRetryNum [in] = 9, 0x00000009 ", "pdwRetryNum [out] = 2, 0x00000002",
                            "dwRet = -2013265859 , 0x8800003d "));
    EXPECT_THAT(log.linesOf("QKVerifySOPin"), ElementsAre(StartsWith("hCard = 0x"), "szSOPin [in] = (null)"));
}

using ClearingPins = WireTest;

TEST_F(ClearingPins, NeedsAKnownReaderButNoConnection)
{
    EXPECT_EQ(QKClearPin(kOtherReader), 0U);
    EXPECT_EQ(QKClearPin("no such reader"), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(QKClearAllPin(), 0U);

    // The unknown reader comes first, and its error ends the walk: no state is asked for kReader.
    // With QK_STATE_EMPTY the same list is no error.
    script().readers = {"no such reader", kReader};
    script().calls.clear();
    EXPECT_EQ(QKClearAllPin(), ERROR_INVALID_FUNCTION);
    EXPECT_THAT(script().calls, ElementsAre("VXListReaders", "VXGetDevState"));
    script().readerState = QK_STATE_EMPTY;
    EXPECT_EQ(QKClearAllPin(), 0U);

    for (const char* entry : {"VXListReaders", "VXGetDevState"}) {
        script().failures = {{entry, kTransportError}};
        EXPECT_EQ(QKClearAllPin(), kTransportError) << entry;
    }
}

const Bytes kDesKey = fromHex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");

TEST(DesEcb, TakesOneTwoOrThreeKeys)
{
    const Bytes plain = bytesOf("Now is the time ");
    const std::pair<DWORD, const char*> cases[] = {{8, "3FA40E8A984D48156A271787AB8883F9"},
                                                   {16, "B7835779EE26ACB75D2731A8D9B40162"},
                                                   {24, "314F8327FA7A09A84362760CC13BA7DA"}};
    for (const auto& [keyLength, expected] : cases) {
        Bytes data(16);
        EXPECT_EQ(QKDESEcb(kDesKey.data(), keyLength, ENCRYPT_MODE, plain.data(), 16, data.data()), 0U);
        EXPECT_EQ(toHex(data), expected);
        // Input and output are the same buffer, so decryption in place has to work.
        EXPECT_EQ(QKDESEcb(kDesKey.data(), keyLength, DECRYPT_MODE, data.data(), 16, data.data()), 0U);
        EXPECT_EQ(data, plain);
    }
}

TEST(DesEcb, RefusesOtherLengthsAndDirections)
{
    // Each row has one bad value among good ones. A key of 32 bytes would reach past the 24 of
    // kDesKey, so the length has to be refused before the key is read.
    const struct {
        DWORD keyLength, direction, length;
    } cases[] = {{0, 1, 8}, {12, 1, 8}, {32, 1, 8}, {8, 0, 8}, {8, 3, 8}, {8, 1, 0}, {8, 1, 12}};
    for (const auto& c : cases) {
        Bytes data(16);
        EXPECT_EQ(QKDESEcb(kDesKey.data(), c.keyLength, c.direction, data.data(), c.length, data.data()),
                  ERROR_INVALID_PARAMETER)
            << &c - cases;
        EXPECT_EQ(data, Bytes(16));
    }
}

}  // namespace
}  // namespace qk::test
