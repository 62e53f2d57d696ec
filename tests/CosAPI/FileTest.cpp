#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using FileCommands = CommandTest;

const Bytes kData = pattern(300);

TEST_F(FileCommands, MasterFile)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_CreateMF, nullptr, 0x11F3F),
         {{"80E0 0000 10 3F00 3800 1F3F 4D6F7276656B 00000000", "9000", 128}},
         {{kAnyOther, QK_ERR_CREATE_MF}}},
        {CALL(ZOR_SelMF), {{"00A4 0000 02 3F00", "9000", 128}}, {{k61xx, 0}, {0x6A81, QK_ERR_MF_NOT_FOUND}}},
        {CALL(ZOR_ActiveMF),
         {{"00A4 0000 02 3F00"}, {"0044 0000 00", "9000", 128}},
         {{kAnyOther, QK_ERR_ACTIVATE_MF}}},
        {CALL(ZOR_DelMF),
         {{"00E4 0000 00", "9000", 128}},
         {{0x6982, QK_ERR_SECURITY_STATUS}, {kAnyOther, QK_ERR_DELETE_MF}}},
    };
    checkCommands(ErrorLine::codeTwice, commands);
    check({CALL(ZOR_ActiveMF), {{"00A4 0000 02 3F00", "6A81"}}, QK_ERR_MF_NOT_FOUND});
}

TEST_F(FileCommands, DedicatedFiles)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_CreateDF, 0x16F04, nullptr, 99, 0x0F1F),
         {{"80E0 0000 0D 6F04 3800 0F1F 4D6F724446 6F04", "9000", 128}},
         {{0x6A84, QK_ERR_NO_SPACE}, {0x6982, QK_ERR_SECURITY_STATUS}, {kAnyOther, QK_ERR_CREATE_DF}}},
        {CALL(ZOR_SelDF, 0x6F04, nullptr, 99),
         {{"00A4 0000 02 6F04", "9000", 128}},
         {{k61xx, 0}, {0x6A82, QK_ERR_DF_NOT_FOUND}}},
        {CALL(ZOR_DelDF, 0x6F04, nullptr, 99),
         {{"00E4 0000 02 6F04", "9000", 128}},
         {{0x6A81, QK_ERR_DF_NOT_FOUND}, {kTransportFailure, QK_ERR_DELDF_TRANSPORT}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(FileCommands, ADFNameHasFiveToTenBytes)
{
    check({
        {CALL(ZOR_CreateDF, 0x6F04, kData, 5, 0x0F1F), {{"80E0 0000 0B 6F04 3800 0F1F 0001020304"}}},
        {CALL(ZOR_CreateDF, 0x6F04, kData, 10, 0x0F1F),
         {{"80E0 0000 10 6F04 3800 0F1F" + part(kData, 0, 10)}}},
        {CALL(ZOR_SelDF, 0x6F04, kData, 5), {{"00A4 0400 05 0001020304"}}},
        {CALL(ZOR_DelDF, 0x6F04, kData, 10), {{"00E4 0400 0A" + part(kData, 0, 10)}}},
    });
    for (const DWORD length : {0, 4, 11}) {
        check({
            {CALL(ZOR_CreateDF, 0x6F04, kData, length, 0x0F1F), {}, ERROR_INVALID_PARAMETER},
            {CALL(ZOR_SelDF, 0x6F04, kData, length), {}, ERROR_INVALID_PARAMETER},
            {CALL(ZOR_DelDF, 0x6F04, kData, length), {}, ERROR_INVALID_PARAMETER},
        });
    }
}

TEST_F(FileCommands, KeepTheCurrentDFWord)
{
    constexpr DWORD kBefore = 0x1234;
    const std::string createDF = "80E0 0000 0D 6F04 3800 0F0F 4D6F724446 6F04";
    const std::pair<WireCase, DWORD> cases[] = {
        {{CALL(ZOR_CreateDF, 0x6F04, nullptr, 0, 0x0F0F), {{createDF}}}, 0x6F04},
        {{CALL(ZOR_CreateDF, 0x6F04, nullptr, 0, 0x0F0F), {{createDF, "6A84"}}, QK_ERR_NO_SPACE}, 0},
        {{CALL(ZOR_CreateMF, nullptr, 0), {{"80E0 0000 10 3F00 3800 0000 4D6F7276656B 00000000"}}}, 0},
        {{CALL(ZOR_ActiveMF), {{"00A4 0000 02 3F00", "6A81"}}, QK_ERR_MF_NOT_FOUND}, 0},
        {{CALL(ZOR_DelMF), {{"00E4 0000 00", "6F00"}}, QK_ERR_DELETE_MF}, 0},
        {{CALL(ZOR_DelDF, 0x6F04, nullptr, 0), {{"00E4 0000 02 6F04", "6A81"}}, QK_ERR_DF_NOT_FOUND}, 0},
        {{CALL(ZOR_SelDF, 0x6F04, nullptr, 0), {{"00A4 0000 02 6F04"}}}, kBefore},
        {{CALL(ZOR_SelMF), {{"00A4 0000 02 3F00"}}}, kBefore},
    };
    for (const auto& [row, after] : cases) {
        context.dwCurrentDF = kBefore;
        check(row);
        EXPECT_EQ(context.dwCurrentDF, after) << row.call.name;
    }
}

TEST_F(FileCommands, ElementaryFiles)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_CreateEF, 0x7F30, 0x10B, 0x1F3F, 0xFFFF),
         {{"80E0 0000 08 7F30 0B 00 1F3F FFFF", "9000", 128}},
         {{0x6A84, QK_ERR_NO_SPACE},
          {0x6A80, QK_ERR_FILE_EXISTS},
          {0x6982, QK_ERR_SECURITY_STATUS},
          {kAnyOther, QK_ERR_CREATE_EF}}},
        {CALL(ZOR_SelEF, 0x17F02),
         {{"00A4 0200 02 7F02", "9000", 128}},
         {{k61xx, 0}, {0x6A82, QK_ERR_FILE_NOT_FOUND}}},
        {CALL(ZOR_DelEF, 0x7F02), {{"00E4 0200 02 7F02", "9000", 128}}, {{0x6A82, QK_ERR_FILE_NOT_FOUND}}},
        {CALL(ZOR_GetEFSize, 0x7F02, gives(0x0128)),
         {{"00A4 0200 02 7F02", "9F 0B 0C 9F 9F0C 01020304 0128 9F0C 00000000 0007 9000", 128}},
         {{k61xx, 0}, {0x6A82, QK_ERR_FILE_NOT_FOUND}}},
        {CALL(ZOR_ReadEF, 0x10, 300, gives(kData), gives(300)),
         {{"00B0 0010 80", part(kData, 0, 128) + "9000", 144},
          {"00B0 0090 80", part(kData, 128, 128) + "9000", 144},
          {"00B0 0110 2C", part(kData, 256, 44) + "9000", 144}},
         {{k6Cxx, kGoesOn}, {kAnyOther, QK_ERR_READ_FILE}}},
        {CALL(ZOR_WriteEF, 0x10, kData, holds(300)),
         {{"00D6 0010 80" + part(kData, 0, 128)},
          {"00D6 0090 80" + part(kData, 128, 128)},
          {"00D6 0110 2C" + part(kData, 256, 44), "9000", 128}},
         {{0x6982, QK_ERR_SECURITY_STATUS}, {kAnyOther, QK_ERR_WRITE_FILE}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(FileCommands, TheSizeTagCountsOnlyWhenItsValueCame)
{
    for (const std::string reply : {"", "6F00", "9F0C 00000000 01", "00 9F"})
        check({CALL(ZOR_GetEFSize, 1, untouched()), {{"00A4 0200 02 0001", reply + "9000"}}, QK_ERR_GENERAL});
}

TEST_F(FileCommands, DeviceFlag1TakesChunksOf96Bytes)
{
    context.dwDevFlag = 1;
    check({
        {CALL(ZOR_ReadEF, 0, 200, gives(pattern(200)), gives(200)),
         {{"00B0 0000 60", part(kData, 0, 96) + "9000"},
          {"00B0 0060 60", part(kData, 96, 96) + "9000"},
          {"00B0 00C0 08", part(kData, 192, 8) + "9000"}}},
        {CALL(ZOR_WriteEF, 0, kData, holds(128)),
         {{"00D6 0000 60" + part(kData, 0, 96)}, {"00D6 0060 20" + part(kData, 96, 32)}}},
    });
    context.dwDevFlag = 3;
    check({CALL(ZOR_WriteEF, 0, kData, holds(128)), {{"00D6 0000 80" + part(kData, 0, 128)}}});
}

TEST_F(FileCommands, NothingPassesOffsetFFFF)
{
    check({
        {CALL(ZOR_ReadEF, 0xFFFE, 2, gives(pattern(2)), gives(2)), {{"00B0 FFFE 02", "0001 9000"}}},
        {CALL(ZOR_WriteEF, 0xFFFE, kData, holds(2)), {{"00D6 FFFE 02 0001"}}},
        {CALL(ZOR_ReadEF, 0, 0, untouched(), gives(0))},
        {CALL(ZOR_WriteEF, 0, kData, holds(0))},
        {CALL(ZOR_ReadEF, 0x10001, 0, untouched(), gives(0))},
        {CALL(ZOR_WriteEF, 0x10001, kData, holds(0))},
        {CALL(ZOR_ReadEF, 0xFFFFFFFF, 0, untouched(), gives(0))},
        {CALL(ZOR_WriteEF, 0xFFFFFFFF, kData, holds(0))},
        {CALL(ZOR_CreateEF, 1, 0, 0x0F0F, 0), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_CreateEF, 1, 0, 0x0F0F, 0x10000), {}, ERROR_INVALID_PARAMETER},
    });
    const std::pair<DWORD, DWORD> beyond[] = {{0xFFFE, 3}, {0x10000, 1}, {0xFFFFFFFF, 2}, {2, 0xFFFFFFFF}};
    for (const auto& [offset, length] : beyond) {
        check({
            {CALL(ZOR_ReadEF, offset, length, untouched(), holds(0)), {}, ERROR_INVALID_PARAMETER},
            {CALL(ZOR_WriteEF, offset, kData, holds(length)), {}, ERROR_INVALID_PARAMETER},
        });
    }
}

TEST_F(FileCommands, AReadOfFiveLessThanAMultipleOf16IsSplit)
{
    const Exchange first{"00B0 0000 05", part(kData, 0, 5) + "9000", 144};
    const Exchange second{"00B0 0005 26", part(kData, 5, 38) + "9000", 144};
    check({
        {CALL(ZOR_ReadEF, 0, 43, gives(pattern(43)), gives(43)), {first, second}},
        {CALL(ZOR_ReadEF, 0, 139, gives(pattern(139)), gives(139)),
         {{"00B0 0000 80", part(kData, 0, 128) + "9000"},
          {"00B0 0080 05", part(kData, 128, 5) + "9000"},
          {"00B0 0085 06", part(kData, 133, 6) + "9000"}}},

        // A half that is refused or short ends the read, and only the count tells.
        {CALL(ZOR_ReadEF, 0, 43, untouched(43), gives(0)), {{"00B0 0000 05", "6982"}}},
        {CALL(ZOR_ReadEF, 0, 43, gives(pattern(3), 43), gives(3)), {{"00B0 0000 05", "000102 9000"}}},
        {CALL(ZOR_ReadEF, 0, 43, gives(pattern(5), 43), gives(5)), {first, {"00B0 0005 26", "6C10"}}},

        {CALL(ZOR_ReadEF, 0, 43, untouched(43), gives(0)), {first.failing()}, kTransportError},
        {CALL(ZOR_ReadEF, 0, 43, gives(pattern(5), 43), gives(5)),
         {first, second.failing()},
         kTransportError},
    });
}

TEST_F(FileCommands, OnlyTheLastChunkIsAskedForAgainWithTheCardsLength)
{
    const Exchange tooLong{"00B0 0000 22", "6C20"};
    check({
        {CALL(ZOR_ReadEF, 0, 34, gives(pattern(32), 34), gives(32)),
         {tooLong, {"00B0 0000 20", part(kData, 0, 32) + "9000", 144}}},
        {CALL(ZOR_ReadEF, 0, 34, gives(pattern(34)), gives(34)),
         {{"00B0 0000 22", "6C40"}, {"00B0 0000 40", part(kData, 0, 64) + "9000"}}},
        {CALL(ZOR_ReadEF, 0, 34, untouched(34), gives(0)),
         {tooLong, {"00B0 0000 20", "6982"}},
         QK_ERR_SECURITY_STATUS},
        {CALL(ZOR_ReadEF, 0, 34, untouched(34), gives(0)),
         {tooLong, {"00B0 0000 20", "6C10"}},
         QK_ERR_READ_FILE},
        {CALL(ZOR_ReadEF, 0, 256, untouched(256), gives(0)), {{"00B0 0000 80", "6C20"}}, QK_ERR_READ_FILE},
    });
}

TEST_F(FileCommands, AReadCountsWhatCameAndWasAskedFor)
{
    const Exchange whole{"00B0 0000 80", part(kData, 0, 128) + "9000"};
    check({
        {CALL(ZOR_ReadEF, 0, 300, gives(pattern(138), 300), gives(138)),
         {whole, {"00B0 0080 80", part(kData, 128, 10) + "9000"}}},
        {CALL(ZOR_ReadEF, 0, 300, gives(pattern(128), 300), gives(128)),
         {whole, {"00B0 0080 80", "6B00"}},
         QK_ERR_READ_FILE},
        {CALL(ZOR_ReadEF, 0, 4, gives(pattern(4)), gives(4)),
         {{"00B0 0000 04", part(kData, 0, 144) + "9000"}}},
    });
}

}  // namespace
}  // namespace qk::test
