#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using SM2Commands = CommandTest;

const Bytes kData = pattern(512);
const Bytes kOther = pattern(512, 0x80);
const Bytes kReply = pattern(32, 0x40);
const std::string kAnswer = toHex(kReply) + "9000";
const Results kNeedsPin = {{0x6982, QK_ERR_SECURITY_STATUS}};

Call exchangeKey(DWORD algorithm, DWORD sender, DWORD peerZLength)
{
    return CALL(ZOR_SM2ExchangeKey, algorithm, sender, 0x7F60, Bytes(32, 0x11), 32, Bytes(65, 0x22), 65,
                Bytes(65, 0x33), 65, kData, peerZLength);
}

/// What exchangeKey() sends ahead of the peer's Z.
const std::string kExchangeData = "7F60" + toHex(join({Bytes(65, 0x22), Bytes(65, 0x33), Bytes(32, 0x11)}));

// Each with the most data that it takes, so that Lc is often only the low byte of the length.
TEST_F(SM2Commands, WireForms)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GenSM2Key, 0x7F40, 0x7F30), {{"E002 0000 04 7F30 7F40", "9000", 128}}, kNeedsPin},
        {CALL(ZOR_GenSM2TempKey, gives(pattern(65), 80), holds(80, 65)),
         {{"E002 0001 41", part(kData, 0, 65) + "9000", 128}},
         kNeedsPin},
        {CALL(ZOR_SM2Enc, 0x7F70, kData, 256, gives(pattern(353, 0x80)), holds(353)),
         {{"E005 7F70 00" + part(kData, 0, 256), part(kOther, 0, 353) + "9000", 512}},
         kNeedsPin},
        {CALL(ZOR_SM2Dec, 0x7F60, kData, 400, gives(kReply, 40), holds(40, 32)),
         {{"E006 7F60 90" + part(kData, 0, 400), kAnswer, 512}},
         kNeedsPin},
        {CALL(ZOR_SM2CalculateZ, 0x7F40, kData, 251, gives(kReply), holds(32)),
         {{"E000 7F40 FB" + part(kData, 0, 251), kAnswer, 256}},
         kNeedsPin},
        {CALL(ZOR_SM2Singnature, 0x7F30, kData, 251, gives(pattern(64)), holds(64)),
         {{"E003 7F30 FB" + part(kData, 0, 251), part(kData, 0, 64) + "9000", 256}},
         kNeedsPin},
        {CALL(ZOR_SM2VerifySignature, 0x7F40, kData, 187, kOther, 64),
         {{"E004 7F40 FB" + part(kData, 0, 187) + part(kOther, 0, 64), "9000", 256}},
         {{0x6982, QK_ERR_SECURITY_STATUS}, {0x6901, QK_ERR_CRYPT_FAILED}}},
        {CALL(ZOR_SM2ImportTempKey, nullable(kData), 251, nullable(kOther), 251),
         {{"E00B 0000 FB" + part(kData, 0, 251), "9000", 256},
          {"E00B 0000 FB" + part(kOther, 0, 251), "9000", 256}}},
        {CALL(ZOR_SM2ImportEncKey, 99, 0x7F70, kData, 65, 0x7F60, kOther, 54),
         {{"E00C 0000 7B" + part(kOther, 0, 54) + part(kData, 0, 65) + "7F60 7F70", "9000", 128}},
         kNeedsPin},
        {CALL(ZOR_SM2ExportEncSessionKey, MN_SSF33_KEY, kData, 507, gives(kReply, 40), holds(40, 32)),
         {{"E009 0100 FB" + part(kData, 0, 507), kAnswer, 512}}},
        {CALL(ZOR_SM2ImportEncSessionKey, MN_SSF33_KEY, 0x7F60, kData, 121),
         {{"E00A 7F60 7B 04" + part(kData, 0, 121) + "01", "9000", 128}}},
        {exchangeKey(MN_SSF33_KEY, 0x100, 343),
         {{"E007 0100 FB" + kExchangeData + part(kData, 0, 343), "9000", 512}}},
        {CALL(ZOR_SM3Digest, 0x181, kData, 503, gives(kReply), holds(0, 32)),
         {{"E008 8100 00 000001F7" + part(kData, 0, 503), kAnswer, 512}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(SM2Commands, OtherAlgorithmsAndSingleParts)
{
    check({
        {CALL(ZOR_SM2ExportEncSessionKey, MN_SCB2_KEY, kData, 1, gives(kReply), holds(32)),
         {{"E009 0000 01 00", kAnswer}}},
        {CALL(ZOR_SM2ImportEncSessionKey, MN_SCB2_KEY, 0x7F60, kOther, 1), {{"E00A 7F60 03 04 80 00"}}},
        {CALL(ZOR_SM2ImportEncSessionKey, MN_SM4_KEY, 0x7F60, kOther, 1), {{"E00A 7F60 03 04 80 02"}}},
        {exchangeKey(MN_SCB2_KEY, 1, 32), {{"E007 0001 C4" + kExchangeData + part(kData, 0, 32)}}},
        {CALL(ZOR_SM2ImportTempKey, kData, 2, nullptr, 999), {{"E00B 0000 02 0001"}}},
        {CALL(ZOR_SM2ImportTempKey, nullptr, 999, kOther, 2), {{"E00B 0000 02 8081"}}},
        {CALL(ZOR_SM3Digest, 1, kData, 2, untouched(32), gives(0)), {{"E008 0100 00 00000002 0001"}}},
    });
}

TEST_F(SM2Commands, RefuseWhatIsEmptyOrTooLongBeforeSending)
{
    const Argument out = untouched(32);
    const Call refused[] = {
        CALL(ZOR_SM2Enc, 1, kData, 0, out, holds(32)),
        CALL(ZOR_SM2Enc, 1, kData, 257, out, holds(32)),
        CALL(ZOR_SM2Enc, 1, kData, 1, out, holds(0)),
        CALL(ZOR_SM2Dec, 1, kData, 401, out, holds(32)),
        CALL(ZOR_SM2CalculateZ, 1, kData, 252, out, holds(32)),
        CALL(ZOR_SM2Singnature, 1, kData, 252, out, holds(32)),
        CALL(ZOR_SM2VerifySignature, 1, kData, 188, kData, 64),
        CALL(ZOR_SM2VerifySignature, 1, kData, 0xFFFFFFFF, kData, 64),
        CALL(ZOR_SM2VerifySignature, 1, kData, 32, kData, 0),
        CALL(ZOR_SM2ImportTempKey, kData, 65, kData, 252),
        CALL(ZOR_SM2ImportTempKey, kData, 252, kData, 32),
        CALL(ZOR_SM2ImportTempKey, kData, 0, kData, 0),
        CALL(ZOR_SM2ImportTempKey, nullptr, 65, nullptr, 32),
        CALL(ZOR_SM2ImportEncKey, 0, 1, kData, 65, 2, kData, 55),
        CALL(ZOR_SM2ImportEncKey, 0, 1, kData, 0, 2, kData, 32),
        CALL(ZOR_SM2ExportEncSessionKey, MN_SSF33_KEY, kData, 508, out, holds(32)),
        CALL(ZOR_SM2ExportEncSessionKey, MN_SSF33_KEY, kData, 65, out, holds(0)),
        CALL(ZOR_SM2ExportEncSessionKey, MN_SM4_KEY, kData, 65, out, holds(32)),
        CALL(ZOR_SM2ImportEncSessionKey, MN_SM4_KEY, 1, kData, 122),
        CALL(ZOR_SM2ImportEncSessionKey, MN_SM4_KEY, 1, kData, 0),
        CALL(ZOR_SM2ImportEncSessionKey, 6, 1, kData, 112),
        exchangeKey(MN_SSF33_KEY, 0, 344),
        exchangeKey(MN_SSF33_KEY, 0, 0),
        exchangeKey(MN_SM4_KEY, 0, 32),
        CALL(ZOR_SM3Digest, 0x81, kData, 504, out, holds(32)),
        CALL(ZOR_SM3Digest, 0x81, kData, 0, out, holds(32)),
    };
    for (const Call& call : refused) {
        SCOPED_TRACE(&call - refused);
        check({call, {}, ERROR_INVALID_PARAMETER});
    }
}

TEST_F(SM2Commands, AReplyThatDoesNotFitIsNotCopied)
{
    const Argument out = untouched(31);
    const Argument needed = holds(31, 32);
    check({
        {CALL(ZOR_SM2Enc, 1, kData, 1, out, needed), {{"E005 0001 01 00", kAnswer}}, ERROR_NOT_ENOUGH_MEMORY},
        {CALL(ZOR_SM2Dec, 1, kData, 1, out, needed), {{"E006 0001 01 00", kAnswer}}, ERROR_NOT_ENOUGH_MEMORY},
        {CALL(ZOR_SM2CalculateZ, 1, kData, 1, out, needed),
         {{"E000 0001 01 00", kAnswer}},
         ERROR_NOT_ENOUGH_MEMORY},
        {CALL(ZOR_SM2Singnature, 1, kData, 1, out, needed),
         {{"E003 0001 01 00", kAnswer}},
         ERROR_NOT_ENOUGH_MEMORY},
        {CALL(ZOR_SM2ExportEncSessionKey, MN_SCB2_KEY, kData, 1, out, needed),
         {{"E009 0000 01 00", kAnswer}},
         ERROR_NOT_ENOUGH_MEMORY},
        {CALL(ZOR_GenSM2TempKey, untouched(64), holds(64)),
         {{"E002 0001 41", part(kData, 0, 65) + "9000"}},
         QK_ERR_TEMPKEY_BUFFER},
        {CALL(ZOR_SM3Digest, 0x81, kData, 1, untouched(64), holds(64)),
         {{"E008 8100 00 00000001 00", "00" + kAnswer}},
         QK_ERR_CARD_RESPONSE},
    });
}

}  // namespace
}  // namespace qk::test
