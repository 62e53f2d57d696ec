// Device information, the reserved sections, the clock and the display.
#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using DeviceCommands = CommandTest;

const Bytes kData = pattern(1020, 1);
const Exchange kTotalSize{"80CA 000D 02", "0140 9000", 128};
const Exchange kFreeSize{"80CA 0002 02", "FF34 9000", 128};
const Exchange kNoSections{"8085 0000 40", "6D00"};
const Exchange kSelectMF{"00A4 0000 02 3F00"};
const Exchange kSelectCodeFile{"00A4 0200 02 6D99"};

/// 64 bytes: the front, zeros, and the end.
std::string section(const std::string& front, const std::string& end = "")
{
    return front + toHex(Bytes(64 - fromHex(front + end).size())) + end;
}

Exchange readsSection(const std::string& content)
{
    return {"8085 0000 40", content + "9000", 128};
}

Exchange writesSection(const std::string& content)
{
    return {"8085 0100 40" + content, "9000", 128};
}

TEST_F(DeviceCommands, DeviceInformation)
{
    context = {8, {1, 2, 3, 4, 5, 6, 7, 8}, 0x4100, 1, 0xA1, 0xA2, 0};
    const auto info = [](const std::string& type, const std::string& freeSize = "34FF0000") {
        return gives(fromHex(type + "4D4E0000 00000500" + freeSize +
                             "00410000 01000000 A1000000 A2000000 0102030405060708"));
    };
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GetDevInfo, info("47000000")), {kTotalSize, kFreeSize}},
        {CALL(ZOR_GetDevInfo, info("47000000", "04030201")),
         {kTotalSize, {"80CA 0002 02", "FFFF 9000"}, {"80CA 0002 04", "01020304 9000", 128}}},
        {CALL(ZOR_GetDevSafeState, gives(0x0102)), {{"80CA 0003 02", "0102 9000", 4}}},
    };
    checkCommands(ErrorLine::codeTwice, commands);

    const Argument withoutSizes = gives(fromHex("47000000 4D4E0000"), 40);
    check({
        {CALL(ZOR_GetDevInfo, withoutSizes), {kTotalSize.failing()}, kTransportError},
        {CALL(ZOR_GetDevInfo, withoutSizes), {{"80CA 000D 02", "01 9000"}}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_GetDevInfo, gives(fromHex("47000000 4D4E0000 00000500"), 40)),
         {kTotalSize, {"80CA 0002 02", "FFFF 9000"}, {"80CA 0002 04", "010203 9000"}},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_GetDevSafeState, gives(0)), {{"80CA 0003 02", "01 9000"}}, QK_ERR_CARD_RESPONSE},
    });

    const std::map<DWORD, std::string> types = {
        {1, "01000000"}, {2, "03000000"}, {4, "09000000"}, {3, "EEEEEEEE"}};
    for (const auto& [kind, type] : types) {
        context.dwDevKind = kind;
        check({CALL(ZOR_GetDevInfo, info(type)), {kTotalSize, kFreeSize}});
    }
}

TEST_F(DeviceCommands, ReservedSections)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_ReadReservedSection, 1, gives(fromHex("AABBCC"), 64), holds(64, 3)),
         {{"8085 0001 40", section("00 03 AABBCC DD") + "9000", 192}}},
        {CALL(ZOR_WriteReservedSection, 1, kData, 3, 0x102),
         {{"8085 0101 40" + section("02 03 010203"), "9000", 128}}},
    };
    checkCommands(ErrorLine::codeTwice, commands);

    check({
        {CALL(ZOR_ReadReservedSection, 2, gives(pattern(190, 1), 192), holds(192, 190)),
         {{"8085 0002 C0", "00 BE" + part(kData, 0, 190) + "9000"}}},
        {CALL(ZOR_ReadReservedSection, 0, untouched(64), holds(64)),
         {{"8085 0000 40", section("00 3F") + "9000"}},
         QK_ERR_DATA_CORRUPT},
        {CALL(ZOR_ReadReservedSection, 0, untouched(64), holds(64)),
         {{"8085 0000 40", "00 03 AABB 9000"}},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_ReadReservedSection, 0, untouched(), holds(0)), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_ReadReservedSection, 2, untouched(191), holds(191)), {}, QK_ERR_SECTION_BUFFER},
        {CALL(ZOR_ReadReservedSection, 3, untouched(), holds(1)), {}, QK_ERR_ARGUMENT_RANGE},

        {CALL(ZOR_WriteReservedSection, 0, kData, 62, 0), {{"8085 0100 40 00 3E" + part(kData, 0, 62)}}},
        {CALL(ZOR_WriteReservedSection, 2, kData, 190, 1), {{"8085 0102 C0 01 BE" + part(kData, 0, 190)}}},
        {CALL(ZOR_WriteReservedSection, 0, kData, 63, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteReservedSection, 2, kData, 191, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteReservedSection, 2, kData, 0xFFFFFFFF, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteReservedSection, 3, kData, 1, 0), {}, QK_ERR_ARGUMENT_RANGE},
    });
}

TEST_F(DeviceCommands, SerialTextAndProductCodeShareSectionZero)
{
    const Exchange stored = readsSection(section("02 03 414243 44", "0A0B0C0D 07"));
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_ReadDSN, gives(bytesOf("ABC"), 64), gives(3)),
         {stored},
         {{0x6D00, ERROR_INVALID_DRIVE}, {kAnyOther, ERROR_INVALID_DATA}}},
        {CALL(ZOR_WriteDSN, bytesOf("XY"), 2), {stored, writesSection(section("01 02 5859", "0A0B0C0D 07"))}},
        {CALL(ZOR_ReadPCODE, gives(0x0D0C0B0A), gives(7)), {stored}, {{0x6D00, kGoesOn}}},
        {CALL(ZOR_WritePCODE, 0x01020304, 0x109),
         {stored, writesSection(section("01 03 414243", "04030201 09"))}},
    };
    checkCommands(ErrorLine::codeTwice, commands);
}

TEST_F(DeviceCommands, SerialTextLimitsAndLegacyForm)
{
    check({
        {CALL(ZOR_ReadDSN, gives(bytesOf("ABC"), 64), gives(3)), {readsSection(section("414243 FF 44"))}},
        {CALL(ZOR_ReadDSN, untouched(64), gives(0)), {readsSection(section("FF 41"))}},
        {CALL(ZOR_ReadDSN, gives(pattern(64, 3)), gives(64)), {readsSection(part(kData, 2, 64))}},
        {CALL(ZOR_ReadDSN, gives(pattern(64, 3)), gives(64)), {readsSection(part(kData, 2, 128))}},
        {CALL(ZOR_ReadDSN, gives(pattern(59, 1), 64), gives(59)),
         {readsSection("01 3B" + part(kData, 0, 62))}},
        {CALL(ZOR_ReadDSN, untouched(64), untouched()), {readsSection(section("01 3C"))}, ERROR_INVALID_DATA},
        {CALL(ZOR_ReadDSN, untouched(64), untouched()), {readsSection("01 03 4142")}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_ReadDSN, untouched(64), untouched()), {readsSection("")}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_ReadDSN, gives(bytesOf("ABC"), 64), gives(3)), {readsSection("414243 FF")}},
        {CALL(ZOR_ReadDSN, untouched(64), untouched()), {readsSection("414243")}, QK_ERR_CARD_RESPONSE},

        {CALL(ZOR_WriteDSN, kData, 57),
         {readsSection(section("", "0A0B0C0D 07")),
          writesSection("01 39" + part(kData, 0, 57) + "0A0B0C0D 07")}},
        {CALL(ZOR_WriteDSN, kData, 58), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteDSN, kData, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteDSN, kData, 1), {kNoSections}, QK_ERR_NOT_SUPPORTED},
        {CALL(ZOR_WriteDSN, kData, 1), {readsSection("01020304")}, QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(DeviceCommands, ANewProductCodeCarriesTheSerialTextOver)
{
    const std::pair<std::string, std::string> sections[] = {
        {section("414243 FF 44"), "01 03 414243"},
        {part(kData, 2, 64), "01 39" + part(kData, 2, 57)},
        {section("FF"), "01 00"},
        {section("01 3C 4142"), "01 00"},
    };
    for (const auto& [before, after] : sections) {
        check({CALL(ZOR_WritePCODE, 0x01020304, 1),
               {readsSection(before), writesSection(section(after, "04030201 01"))}});
    }
    check({
        {CALL(ZOR_WritePCODE, 1, 1), {readsSection("01 03 4142")}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_ReadPCODE, untouched(), untouched()), {readsSection("01020304")}, QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(DeviceCommands, WithoutSectionsTheProductCodeLivesInAFile)
{
    const Exchange missing{"00A4 0200 02 6D99", "6A82"};
    const Exchange read{"00B0 0000 40", section("AA", "0A0B0C0D 07") + "9000"};
    const Exchange shortRead{"00B0 0000 40", part(kData, 0, 63) + "9000"};
    const Exchange write{"00D6 0000 40" + section("AA", "04030201 09")};
    const std::string create = "80E0 0000 08 6D99 00 00 0F0F 0040";
    const Call writeCode = CALL(ZOR_WritePCODE, 0x01020304, 9);
    check({
        {CALL(ZOR_ReadPCODE, gives(0x0D0C0B0A), gives(7)), {kNoSections, kSelectMF, kSelectCodeFile, read}},
        {CALL(ZOR_ReadPCODE, untouched(), untouched()),
         {kNoSections, kSelectMF, missing},
         QK_ERR_FILE_NOT_FOUND},
        {CALL(ZOR_ReadPCODE, untouched(), untouched()),
         {kNoSections, kSelectMF, kSelectCodeFile, shortRead},
         QK_ERR_READ_FILE},

        {writeCode, {kNoSections, kSelectMF, kSelectCodeFile, kSelectCodeFile, read, write}},
        {writeCode,
         {kNoSections,
          kSelectMF,
          missing,
          {create},
          {"00D6 0000 40" + section("")},
          kSelectCodeFile,
          read,
          write}},
        {writeCode, {kNoSections, kSelectMF, missing, {create, "6A80"}, kSelectCodeFile, read, write}},
        {writeCode, {kNoSections, kSelectMF, missing, {create, "6A84"}}, QK_ERR_NO_SPACE},
        {writeCode, {kNoSections, kSelectMF, kSelectCodeFile, kSelectCodeFile, shortRead}, QK_ERR_READ_FILE},
    });
}

TEST_F(DeviceCommands, UnlockClockAndDisplay)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_UnLockUserDev, kData, 255), {{"8424 2A02 FF" + part(kData, 0, 255), "9000", 128}}},
        {CALL(ZOR_GetTimepiece, gives(fromHex("E807 0100 EEEE 1F00 1700 3B00 A500 EEEE"))),
         {{"8034 0000 06", "24 01 31 23 59 FF 9000", 128}}},
        {CALL(ZOR_LCDSingDada, kData, 1019), {{"804E 0000 FB" + part(kData, 0, 1019), "9000", 1024}}},
        {CALL(ZOR_LCDDownloadMatrix, 0x102, 0x205, kData, 1019),
         {{"8040 0205 FB" + part(kData, 0, 1019), "9000", 1024}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    check({
        {CALL(ZOR_UnLockUserDev, kData, 256), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_GetTimepiece, untouched(16)),
         {{"8034 0000 06", "24 01 31 23 59 9000"}},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_LCDSingDada, kData, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_LCDSingDada, kData, 1020), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_LCDDownloadMatrix, 1, 2, kData, 0), {{"8040 0102 00"}}},
        {CALL(ZOR_LCDDownloadMatrix, 1, 2, kData, 1020), {}, ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
