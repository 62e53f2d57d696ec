// The trace lines that depart from the pattern which CommandTest checks for every command.
#include "CosAPI/CommandTest.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

using Lines = std::vector<std::string>;

const Bytes kData = pattern(128);
const Exchange kBuffer{"80CA 000B 02", "0100 9000"};
const std::string kPlainSuccess = "return ERROR dwRet = 0x0";
const std::string kLongSuccess = "return ERROR dwRet = 0 , = 0x0";

class CommandTraces : public WireTest {
protected:
    /// What one function writes in the course of a call.
    Lines linesOf(const std::string& function, const WireCase& row) const
    {
        const LogWatch log;
        check(row);
        return log.linesOf(function);
    }

    std::string argumentLine(const WireCase& row) const { return linesOf(row.call.name, row).at(0); }

    Lines afterArguments(const WireCase& row) const
    {
        const Lines lines = linesOf(row.call.name, row);
        return {lines.begin() + (lines.empty() ? 0 : 1), lines.end()};
    }
};

TEST_F(CommandTraces, SomeArgumentLinesShowTheValueBehindAPointer)
{
    EXPECT_THAT(argumentLine({CALL(ZOR_WriteEF, 0xFFFF, kData, holds(0x2B)), {}, ERROR_INVALID_PARAMETER}),
                AllOf(HasSubstr(" , dwPos = 0xFFFF , pbyData = 0x"), EndsWith(" , pdwDataLen = 0x2B")));
    EXPECT_THAT(
        argumentLine({CALL(ZOR_ChangePin, 1, nullptr, nullptr, holds(9)), {}, ERROR_INVALID_PARAMETER}),
        EndsWith(" , dwPinID = 0x1 , byOldPin = 0x0 , byNewPin = 0x0 , pdwRetryNum = 0x9"));
    EXPECT_THAT(
        argumentLine({CALL(ZOR_SM2Enc, 1, nullptr, 2, nullptr, holds(3)), {}, ERROR_INVALID_PARAMETER}),
        AllOf(HasSubstr("pbyInData = 0x0 ,dwInDataLen = 0x2"), EndsWith(", dwOutDataLen = 0x3 ")));
}

TEST_F(CommandTraces, AReadTellsOfEveryChunk)
{
    const WireCase read{CALL(ZOR_ReadEF, 0, 139, gives(pattern(139)), gives(139)),
                        {{"00B0 0000 80", toHex(kData) + "9000"},
                         {"00B0 0080 05", "8081828384 9000"},
                         {"00B0 0085 06", "85868788898A 9000"}}};
    EXPECT_THAT(afterArguments(read),
                ElementsAre("wCount = 0, wReadNum = 2", "VXTransmit begin", "VXTransmit end",
                            "wCount = 1, wReadNum = 2", "VXTransmit begin", "VXTransmit end"));

    const WireCase failed{
        CALL(ZOR_ReadEF, 0, 1, untouched(), gives(0)), {Exchange{"00B0 0000 01"}.failing()}, kTransportError};
    EXPECT_THAT(afterArguments(failed), ElementsAre("wCount = 0, wReadNum = 1", "VXTransmit begin",
                                                    "return ERROR dwRet = 0x7A000001"));
}

TEST_F(CommandTraces, DeparturesFromTheUsualErrorLine)
{
    const std::string block = part(kData, 0, 16);
    const Argument out = untouched();
    const Exchange oddSize = sizeQuery("0001", "0096");
    const std::pair<WireCase, Lines> cases[] = {
        // A success with an error line, and one without.
        {{CALL(ZOR_GetEFSize, 1, gives(0x96)), {oddSize}}, {kPlainSuccess}},
        {{CALL(ZOR_GetVerifyPinMode, gives(1)), {{"80CA 0016 01", "6A86"}}}, {kPlainSuccess}},
        {{CALL(ZOR_GetVerifyPinMode, gives(1)), {{"80CA 0016 01", "01 9000"}}}, {}},
        {{CALL(ZOR_ReadDSN, gives(bytesOf("A")), gives(1)),
          {{"8085 0000 40", "41" + std::string(126, 'F') + "9000"}}},
         {kLongSuccess}},
        {{CALL(ZOR_PriKeyDoRaw, 1, nullptr, 0, gives(kData), gives(128)),
          {sizeQuery("0001", "0157"), {"80C6 0001 80", toHex(kData) + "9000"}}},
         {kPlainSuccess}},
        {{CALL(ZOR_SSF33Enc, 0, 1, nullptr, kData, 16, gives(pattern(16)), gives(16)),
          {kBuffer, {"90F4 0000 10" + block, block + "9000"}}},
         {kPlainSuccess}},
        {{CALL(ZOR_SSF33Dec, 0, 1, nullptr, kData, 16, gives(pattern(16)), gives(16)),
          {kBuffer, {"90F4 8000 10" + block, block + "9000"}}},
         {}},

        // A failure without one.
        {{CALL(ZOR_GetEFSize, 1, out), {{"00A4 0200 02 0001"}}, QK_ERR_GENERAL}, {}},
        {{CALL(ZOR_ReadReservedSection, 0, out, holds(4)), {}, QK_ERR_SECTION_BUFFER}, {}},
        {{CALL(ZOR_WriteReservedSection, 3, kData, 1, 0), {}, QK_ERR_ARGUMENT_RANGE}, {}},
        {{CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kData, 1, out, gives(1)), {}, QK_ERR_ARGUMENT_RANGE}, {}},
        {{CALL(ZOR_ReadPCODE, out, out),
          {{"8085 0000 40", "6D00"}, {"00A4 0000 02 3F00", "6A81"}},
          QK_ERR_MF_NOT_FOUND},
         {}},

        // A failure with a line of its own.
        {{CALL(ZOR_GetRSAKeyModulLen, 1, holds(0)), {oddSize}, QK_ERR_KEY_FILE_SIZE},
         {" dwEFID = 0x1 dwFileSize = 0x96", "return ERROR dwRet = 0x801000AD , dwKeyModulLen = 0 , 0x0"}},
        {{CALL(ZOR_RSAPubKeyDoRaw, 1, kData, 128, out, out), {oddSize}, QK_ERR_RSA_KEY},
         {"return ERROR dwRet = 0x88000041 , dwRSAModeLen = 0, = 0x0"}},
        {{CALL(ZOR_PriKeyDoRaw, 1, kData, 128, out, out), {oddSize}, QK_ERR_RSA_KEY},
         {"return ERROR dwRet = 0x88000041 , dwRSAModeLen =0 =0x0"}},
        {{CALL(ZOR_PriKeyDoRaw, 1, kData, 1, out, out), {sizeQuery("0001", "0157")}, ERROR_INVALID_PARAMETER},
         {"return ERROR_INVALID_PARAMETER dwInDataLen"}},
        {{CALL(ZOR_RSAEncExportSM1Key, 1, kData, 0, kData, 0, out, holds(4)), {}, ERROR_MORE_DATA},
         {"return ERROR_MORE_DATA"}},
        {{CALL(ZOR_SSF33Enc, 0, 1, nullptr, kData, 16, out, gives(0)), {kBuffer.failing()}, kTransportError},
         {"return ERROR dwRet = 0x7a000001"}},
    };
    for (const auto& [row, lines] : cases)
        EXPECT_EQ(afterArguments(row), lines) << "line " << row.line;
}

TEST_F(CommandTraces, InternalRoutinesWriteUnderTheirOwnNames)
{
    const std::string block = part(kData, 0, 16);
    const LogWatch log;
    check({CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kData, 16, gives(pattern(16)), gives(16)),
           {kBuffer, {"90F6 0100 10" + block, "6110"}, {"00C0 0000 10", block + "9000"}}});
    EXPECT_THAT(log.lines(), ElementsAre("ZOR_SM1Enc entry", StartsWith("ZOR_SM1Enc hCard = "),
                                         "SM1CryptECB entry", StartsWith("SM1CryptECB hCard = "),
                                         "GetCosBufLen " + kLongSuccess + ",*pdwBufLen= = 256 , = 0x100",
                                         "GetCosResponse " + kLongSuccess, "SM1CryptECB " + kPlainSuccess,
                                         "SM1CryptECB exit", "ZOR_SM1Enc exit"));

    const WireCase info{CALL(ZOR_GetDevInfo, gives(fromHex("EEEEEEEE 4D4E0000"), 40)),
                        {Exchange{"80CA 000D 02"}.failing(5)},
                        5};
    EXPECT_THAT(linesOf("GetTotalSize", info), ElementsAre("return ERROR dwRet = 5 , = 0x5"));
}

TEST_F(CommandTraces, PlaceholdersWriteOneLineWhateverTheyAreGiven)
{
    const std::string pending = "这个接口暂不实现. return ERROR dwRet = 0x80106AF0";
    const Call calls[] = {
        CALL(ZOR_ResetUserPin, nullptr, nullptr, nullptr),
        CALL(ZOR_SetUserPinRetryNum, 0),
        CALL(ZOR_SetSOPinRetryNum, 0),
        CALL(ZOR_GetUserPinRetryNum, nullptr),
        CALL(ZOR_GetSOPinRetryNum, nullptr),
        CALL(ZOR_SetPinCacheFlag, 0),
        CALL(ZOR_GetPinCacheFlag, nullptr),
    };
    for (const Call& call : calls) {
        const LogWatch log;
        EXPECT_EQ(call.result(nullptr), QK_ERR_NOT_SUPPORTED);
        EXPECT_THAT(log.lines(), ElementsAre(call.name + " 上层已经实现 , " + pending));
    }

    const WireCase digest{
        CALL(ZOR_SM2CalculateE, nullptr, 0, nullptr, 0, nullptr, nullptr), {}, QK_ERR_NOT_SUPPORTED};
    EXPECT_THAT(linesOf("ZOR_SM2CalculateE", digest), ElementsAre(pending));
}

}  // namespace
}  // namespace qk::test
