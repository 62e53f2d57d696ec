// What the two caches write to the log.
#include "support/FormattedToken.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

class CacheLines : public FormattedToken {
protected:
    void read(DWORD index, DWORD length)
    {
        Bytes data(length);
        EXPECT_EQ(QKReadFile(hCard(), index, 0, data.data(), &length), 0U);
    }
};

TEST_F(CacheLines, ShowFileContentMasked)
{
    plant(0x6F11, 1, Bytes(200));
    const LogWatch log;
    EXPECT_EQ(QKWriteFile(hCard(), 1, 0, Bytes(200, 0xAB).data(), 200), 0U);
    read(1, 200);
    read(1, 200);

    EXPECT_THAT(log.linesOf("QKWriteFile"), Contains("pbData [in] = ******"));
    EXPECT_THAT(log.linesOf("QKReadFile"), Contains("pbData [out] = ******").Times(2));
    EXPECT_THAT(log.text(), HasSubstr("BUFFER g_sCacheFile[nIndexFree].byData"));
    EXPECT_THAT(log.text(), HasSubstr("BUFFER g_sCacheFile[i].byData"));
    EXPECT_THAT(log.text(), testing::Not(testing::AnyOf(HasSubstr("ABABABAB"), HasSubstr("ab ab ab"))));
}

TEST_F(CacheLines, ShowThatLargerFilesWeighMore)
{
    const std::pair<WORD, int> weights[] = {{0x400, 2},     {0x401, 0x10},  {0x801, 0x20},
                                            {0x1001, 0x40}, {0x2000, 0x40}, {0x2001, 0x80}};
    for (const auto& [size, weight] : weights) {
        plant(0x6F11, size, Bytes(size));
        const LogWatch log;
        read(size, 1);
        EXPECT_THAT(log.linesOf("QKReadFile"),
                    Contains(StartsWith("after Write readcachefile value:[" + std::to_string(weight) + "]")));
    }
}

TEST_F(CacheLines, ShowEachSectionThatClearingTries)
{
    logIn();
    const std::string nameLine = "szCachedName = MorvekCached" + toHex(card().profile.serial);
    const LogWatch log;
    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_THAT(log.linesOf("QKClearPin"),
                ElementsAre("pszDeviceName = " + reader().name(), nameLine, "OpenFileMapping OK 1 ",
                            nameLine + "CSP5.0_IE_PM_ON", StartsWith("GetLastError 2 = "),
                            "dwRet = 0 , 0x00000000 "));
}

}  // namespace
}  // namespace qk::test
