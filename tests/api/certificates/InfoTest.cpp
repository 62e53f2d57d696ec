// The names, dates and extensions of a certificate.
#include "api/certificates/Samples.h"
#include "support/LogWatch.h"

#include <cstring>

namespace qk::test {
namespace {

using testing::ElementsAre;

const HANDLE kAnyHandle = const_cast<char*>("not a connection");

CertInfoRecord infoOf(const Bytes& certificate)
{
    CertInfoRecord record;
    std::memset(&record, '?', sizeof record);
    EXPECT_EQ(QKGetCertInfo(certificate.data(), lengthOf(certificate), &record), 0U);
    EXPECT_EQ(record.byReserved, '?');
    return record;
}

std::vector<std::string> namesIn(const CertInfoRecord& r)
{
    return {r.szCountry, r.szState, r.szLocality, r.szOrganisation, r.szOrganisationalUnit,
            r.szSubject, r.szEmail, r.szIssuer};
}

TEST(CertInfo, GivesEachNameItsField)
{
    EXPECT_THAT(
        namesIn(infoOf(sample("signing.der"))),
        ElementsAre("NL", "Zeeland", "Veere", "Works", "Sales", "Ada", "ada@example.org", "Test root"));
    EXPECT_THAT(namesIn(infoOf(sample("enciphering.der"))),
                ElementsAre("", "", "", "Works", "Stores", "Stores", "", "Test root"));
}

TEST(CertInfo, DatesAreLocal)
{
    if (const char* zone = std::getenv("TZ"); !zone || zone != std::string_view{"CST-8"})
        GTEST_SKIP()
            << "it needs TZ=CST-8, as CTest sets it: under Wine a program cannot choose its time zone";

    // From 28 February 2015, 16:30 UTC, to 31 December 2050, 23:30 UTC.
    const CertInfoRecord record = infoOf(sample("signing.der"));
    EXPECT_STREQ(record.szNotBefore, "2015-3-1");
    EXPECT_STREQ(record.szNotAfter, "2051-1-1");
}

TEST(CertInfo, ALongNameIsCutBetweenCharacters)
{
    // Turns the long attribute into the locality.
    Bytes certificate = sample("long-name.der");
    const Bytes type = fromHex("0603 550429 0C82");
    std::search(certificate.begin(), certificate.end(), type.begin(), type.end())[4] = 0x07;

    // The next character would end at byte 260, in GBK as in UTF-8.
    std::string locality = "xy";
    for (int i = 0; i < (kOnWindows ? 128 : 85); ++i)
        locality += kOnWindows ? "\xD2\xBB" : "\xE4\xB8\x80";
    EXPECT_EQ(infoOf(certificate).szLocality, locality);
}

TEST(CertInfo, BothFunctionsTakeUpTo8192BytesThatBeginWithACertificate)
{
    Bytes padded = sample("signing.der");
    padded.resize(8193);
    const struct {
        const BYTE* data;
        DWORD length, result;
    } cases[] = {
        {padded.data(), 8192, 0}, {padded.data(), 8193, 87}, {padded.data(), 0, 87}, {nullptr, 100, 87}};
    CertInfoRecord record;
    for (const auto& c : cases) {
        EXPECT_EQ(QKGetCertInfo(c.data, c.length, &record), c.result) << c.length;
        EXPECT_EQ(ask(QKGetCertExtInfo, kAnyHandle, c.data, c.length, "2.5.29.15", nullptr).first, c.result);
    }
    EXPECT_EQ(QKGetCertInfo(padded.data(), 8192, nullptr), 87U);
    EXPECT_EQ(ask(QKGetCertExtInfo, nullptr, padded.data(), 8192, "2.5.29.15", nullptr).first, 87U);
    EXPECT_EQ(ask(QKGetCertExtInfo, kAnyHandle, padded.data(), 8192, nullptr, nullptr).first, 87U);
    EXPECT_EQ(QKGetCertExtInfo(kAnyHandle, padded.data(), 8192, "2.5.29.15", nullptr, nullptr), 87U);
}

TEST(CertInfo, ACertificateThatIsCutShortFailsAndWritesNothing)
{
    Bytes cut = sample("signing.der");
    cut.resize(400);
    CertInfoRecord record{};
    EXPECT_EQ(QKGetCertInfo(cut.data(), 400, &record), QK_ERR_GENERAL);
    EXPECT_THAT(namesIn(record), testing::Each(""));

    const LogWatch log;
    const auto [result, length] = ask(QKGetCertExtInfo, kAnyHandle, cut.data(), 400, "2.5.29.15", nullptr);
    if (kOnWindows)
        EXPECT_EQ(result & 0xFFFFFF00, 0x80093100) << "an ASN.1 error";
    else
        EXPECT_EQ(result, DWORD{EBADMSG});
    EXPECT_EQ(length, kUnset);
    EXPECT_THAT(log.linesOf("QKGetCertExtInfo"), ElementsAre(testing::StartsWith("hCard = ")));
}

TEST(CertInfo, AnExtensionIsDeliveredAsItIsStored)
{
    const Bytes certificate = sample("signing.der");
    const struct {
        const char* oid;
        DWORD size, result, length;
        const char* value;
    } cases[] = {
        {"2.5.29.15", 5, 0, 4, "030205A000"}, {"2.5.29.15", 3, 8, 4, "000000"},
        {"2.5.29.1", 5, 0, 5, "0000000000"},  {"2.5.29.150", 5, 0, 5, "0000000000"},
        {"keyUsage", 5, 0, 5, "0000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oid);
        Bytes value(c.size);
        DWORD length = c.size;
        EXPECT_EQ(QKGetCertExtInfo(kAnyHandle, certificate.data(), lengthOf(certificate), c.oid, value.data(),
                                   &length),
                  c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(toHex(value), c.value);
    }
    EXPECT_EQ(
        ask(QKGetCertExtInfo, kAnyHandle, certificate.data(), lengthOf(certificate), "2.5.29.15", nullptr),
        Number(0, 4));
}

}  // namespace
}  // namespace qk::test
