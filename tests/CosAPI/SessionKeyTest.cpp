// The card's SM1 and SSF33 keys: making, loading and exporting them, and RSA key pairs under the SM1 key.
#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using SessionKeyCommands = CommandTest;

const Bytes kData = pattern(508);
const Bytes kBlock = pattern(128, 0x80);
const std::string kAnswer = toHex(kBlock) + "9000";
const Bytes kExponent = fromHex("00010001");

TEST_F(SessionKeyCommands, WithoutData)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1GenKey), {{"90FC 0300 00", "9000", 128}}},
        {CALL(ZOR_ClearSM1Key), {{"90FC 0600 00", "9000", 128}}},
        {CALL(ZOR_SM1GenKeyEEPROM), {{"90FC 0700 00", "9000", 128}}},
        {CALL(ZOR_GetSM1KeyEEPROM), {{"90FC 0800 00", "9000", 128}}},
        {CALL(ZOR_ClearSM1KeyEEPROM), {{"90FC 0900 00", "9000", 128}}},
        {CALL(ZOR_SSF33GenKey), {{"90F2 0300 00", "9000", 128}}},
        {CALL(ZOR_ClearSSF33Key), {{"90F2 0600 00", "9000", 128}}},
        {CALL(ZOR_SSF33GenKeyEEprom), {{"90F2 0700 00", "9000", 128}}},
        {CALL(ZOR_GetSSF33KeyEEprom), {{"90F2 0800 00", "9000", 128}}},
        {CALL(ZOR_ClearSSF33KeyEEprom), {{"90F2 0900 00", "9000", 128}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(SessionKeyCommands, Imports)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1ImportKey, kData, 507), {{"90FC 0200 FB" + part(kData, 0, 507), "9000", 512}}},
        {CALL(ZOR_SCB2ImportEncKey, 0x7F60, kData, 200),
         {{"90FC 0500 82" + part(kData, 0, 128) + "7F60", "9000", 128}}},
        {CALL(ZOR_SSF33ImportKey, kData, 16), {{"90F2 0200 10" + part(kData, 0, 16), "9000", 512}}},
        {CALL(ZOR_SSF33ImportEncKey, 0x7F60, kBlock, 128),
         {{"90F2 0500 82" + toHex(kBlock) + "7F60", "9000", 128}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
    check({
        {CALL(ZOR_SM1ImportKey, kData, 508), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SCB2ImportEncKey, 0x7F60, pattern(127), 127), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33ImportKey, kData, 15), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33ImportKey, kData, 17), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33ImportEncKey, 0x7F60, kData, 127), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33ImportEncKey, 0x7F60, kData, 129), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(SessionKeyCommands, Exports)
{
    const Exchange exportSM1{"90FC 0A00 02 7F70", kAnswer, 128};
    const Exchange generateSSF33{"90F2 0300 00"};
    const Exchange exportSSF33{"90F2 0A00 02 7F70", kAnswer, 128};
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1GenKeyRSAEncExport, kExponent, 4, kData, 251, gives(kBlock), holds(0, 128)),
         {{"90FC 0000 FF 00010001" + part(kData, 0, 251), kAnswer, 128}}},
        {CALL(ZOR_RSAEncExportSM1Key, 0x7F70, kData, 0, kData, 0, gives(kBlock, 200), holds(200, 128)),
         {exportSM1}},
        {CALL(ZOR_SSF33GenKeyEncExport, 0x7F70, nullptr, 0, nullptr, 0, gives(kBlock, 300), holds(300, 128)),
         {generateSSF33, exportSSF33}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const Argument out = untouched(128);
    check({
        {CALL(ZOR_SM1GenKeyRSAEncExport, kExponent, 4, kData, 252, out, holds(128)),
         {},
         ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SM1GenKeyRSAEncExport, kExponent, 4, kData, 0xFFFFFFFF, out, holds(128)),
         {},
         ERROR_INVALID_PARAMETER},
        {CALL(ZOR_RSAEncExportSM1Key, 0x7F70, kData, 0, kData, 0, out, holds(127)), {}, ERROR_MORE_DATA},
        {CALL(ZOR_RSAEncExportSM1Key, 0x7F70, kData, 0, kData, 0, out, holds(200)),
         {exportSM1.claiming(127)},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_SSF33GenKeyEncExport, 0x7F70, nullptr, 0, nullptr, 0, out, holds(127)),
         {},
         ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33GenKeyEncExport, 0x7F70, nullptr, 0, nullptr, 0, out, holds(200)),
         {generateSSF33, exportSSF33.claiming(127)},
         QK_ERR_CARD_RESPONSE},

        {CALL(ZOR_SM1GenKeySM2EncExport, kData, out, holds(128)), {}, QK_ERR_NOT_SUPPORTED},
        {CALL(ZOR_SM1GenKeySM2EncExport, kData, out, nullptr), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SM2EncExportSM1Key, kData, out, holds(128)), {}, QK_ERR_NOT_SUPPORTED},
        {CALL(ZOR_SM2EncExportSM1Key, nullptr, out, holds(128)), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(SessionKeyCommands, RSAKeyPairsTravelInBlocks)
{
    const Exchange announce{"9036 0000 05 00 7F30 7F40", "012C 9000", 128};
    const Exchange firstBlock{"9036 FFFF 03 0000 80", part(kData, 0, 128) + "9000", 128};
    const Exchange install{"903C 0000 04 7F30 7F40", "9000", 128};
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1ExportRSAKey, 9, 0x7F40, 0x7F30, gives(pattern(300), 400), holds(400, 300)),
         {announce,
          firstBlock,
          {"9036 FFFF 03 0080 80", part(kData, 128, 128) + "9000", 128},
          {"9036 FFFF 03 0100 2C", part(kData, 256, 128) + "9000", 128}}},
        {CALL(ZOR_SM1ImportRSAKey, 0x7F40, 0x7F30, kData, 257),
         {{"903A 0000 80" + part(kData, 0, 128), "9000", 128},
          {"903A 0080 80" + part(kData, 128, 128), "9000", 128},
          {"903A 0100 01" + part(kData, 256, 1), "9000", 128},
          install}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const auto exportsNothing = [](DWORD size) {
        return CALL(ZOR_SM1ExportRSAKey, 9, 0x7F40, 0x7F30, untouched(size), holds(size));
    };
    check({
        {exportsNothing(299), {announce}, ERROR_MORE_DATA},
        {exportsNothing(400), {announce.claiming(1)}, QK_ERR_CARD_RESPONSE},
        {exportsNothing(400), {announce, firstBlock.claiming(127)}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_SM1ImportRSAKey, 0x7F40, 0x7F30, kBlock, 128), {{"903A 0000 80" + toHex(kBlock)}, install}},
        {CALL(ZOR_SM1ImportRSAKey, 0x7F40, 0x7F30, kData, 0), {install}},
        {CALL(ZOR_SM1ImportRSAKey, 0x7F40, 0x7F30, kData, 0x10001), {}, ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
