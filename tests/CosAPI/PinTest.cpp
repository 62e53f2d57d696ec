#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using PinCommands = CommandTest;

const Bytes kPin = fromHex("123456789012");
const Bytes kNewPin = fromHex("987654321098");
const Exchange kNoMode{"80CA 0016 01", "6A86"};
const Exchange kNoRandomFlag{"80CA 001F 01", "6D00"};
const Exchange kPlainVerify{"0020 002A 06 123456789012", "9000", 128};
const Results kPinResults = {
    {0x63C2, QK_ERR_PIN_INCORRECT}, {0x63C0, QK_ERR_PIN_LOCKED}, {0x6983, QK_ERR_PIN_LOCKED}};

Exchange mode(const std::string& value)
{
    return {"80CA 0016 01", value + "9000", 128};
}

Call verify(const Argument& retries = untouched())
{
    return CALL(ZOR_VerifyPin, 0x12A, kPin, retries);
}

// The enciphered blocks are those of `openssl enc -des-ede -nopad -K <challenge><serial>`.
TEST_F(PinCommands, NormalForms)
{
    script().serial = fromHex("5152535455565758");
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GetVerifyPinMode, gives(4)), {mode("04")}, {{0x6A86, 0}}},
        {verify(), {kNoMode, kPlainVerify}, kPinResults},
        {verify(),
         {mode("02"),
          kNoRandomFlag,
          {"0084 0000 08", "1032547698BADCFE 9000"},
          {"8420 002A 08 01F497BE5DE78280", "9000", 128}},
         kPinResults},
        {CALL(ZOR_ChangePin, 0x16D, kPin, kNewPin, untouched()),
         {{"805E 016D 0D 123456789012 FF 987654321098", "9000", 128}},
         kPinResults},
        {CALL(ZOR_GetPinRetryNum, 0x12A, gives(7)),
         {{"80CA 2A00 01", "07 9000", 32}},
         {{kTransportFailure, QK_ERR_CARD_RESPONSE}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(PinCommands, DeviceFlag1PadsWithFF)
{
    script().serial = fromHex("5152535455565758");
    context.dwDevFlag = 1;
    check({
        {verify(), {mode("04"), {"0020 002A 08 123456789012 FFFF"}}},
        {verify(),
         {mode("03"),
          kNoRandomFlag,
          {"0084 0100 14", "1032547698BADCFE" + toHex(pattern(12)) + "9000"},
          {"8420 002A 08 2DB5F48090AAFEC5"}}},
        {CALL(ZOR_ChangePin, 0x6D, kPin, kNewPin, untouched()),
         {{"8024 006D 10 123456789012 FFFF 987654321098 FFFF"}}},
        {CALL(ZOR_GetPinRetryNum, 0x2A, gives(7)), {{"80CA 2A05 01", "07 9000"}}},
    });
}

TEST_F(PinCommands, RetriesAreWrittenOnlyWhenTheCardTellsThem)
{
    const std::string plain = toHex(kPlainVerify.command);
    check({
        {verify(gives(15)), {kNoMode, {plain, "63CF"}}, QK_ERR_PIN_INCORRECT},
        {verify(gives(0)), {kNoMode, {plain, "63C0"}}, QK_ERR_PIN_LOCKED},
        {verify(gives(0)), {kNoMode, {plain, "6983"}}, QK_ERR_PIN_LOCKED},
        {verify(), {kNoMode, {plain, "6303"}}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_ChangePin, 0x2A, kPin, kPin, gives(3)),
         {{"805E 012A 0D 123456789012 FF 123456789012", "63C3"}},
         QK_ERR_PIN_INCORRECT},
        {CALL(ZOR_GetPinRetryNum, 0x2A, untouched()), {{"80CA 2A00 01", "0007 9000"}}, QK_ERR_CRYPT_FAILED},
        {CALL(ZOR_GetPinRetryNum, 0x2A, untouched()), {{"80CA 2A00 01", "9000"}}, QK_ERR_CRYPT_FAILED},
    });
}

TEST_F(PinCommands, NoPinIsSentOnAGuess)
{
    check({
        {CALL(ZOR_GetVerifyPinMode, gives(1)), {kNoMode}},
        {CALL(ZOR_GetVerifyPinMode, gives(1)), {{"80CA 0016 01", "6D00"}}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_GetVerifyPinMode, untouched()), {kNoMode.failing()}, kTransportError},
        {verify(), {mode("")}, QK_ERR_CARD_RESPONSE},
        {verify(), {mode("02"), kNoRandomFlag, {"0084 0000 08", "01020304 9000"}}, QK_ERR_CARD_RESPONSE},
    });
    script().failures["VXGetSerialNum"] = kTransportError;
    check({verify(), {mode("02")}, kTransportError});
}

}  // namespace
}  // namespace qk::test
