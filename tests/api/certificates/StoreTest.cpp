// Registering certificates in the user's store, and removing them.
#include "api/certificates/Samples.h"
#include "api/certificates/UserProfile.h"

namespace qk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class Store : public CertificateToken {
protected:
    Store() { emptyStore(); }

    static DWORD registerEntry(const StoreEntry& entry)
    {
        return QKRegistCertByData(entry.certificate.data(), lengthOf(entry.certificate),
                                  entry.container.c_str(), entry.provider.c_str());
    }

    // With the key specifications that their key usages call for.
    const StoreEntry signing{sample("signing.der"), "first", "Our CSP", AT_SIGNATURE};
    const StoreEntry enciphering{sample("enciphering.der"), "first", "Our CSP", AT_KEYEXCHANGE};
    const StoreEntry plain{sample("plain.der"), "last", "Our CSP", 0};
};

TEST_F(Store, RegisteringAgainReplacesTheEntryOfThatContainer)
{
    StoreEntry earlier = signing;
    earlier.provider = "Earlier CSP";
    for (const StoreEntry& entry : {earlier, enciphering, plain, signing, plain})
        EXPECT_EQ(registerEntry(entry), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(signing, enciphering, plain));
}

TEST_F(Store, AKeyUsageThatSetsNoBitCallsForTheExchangeKey)
{
    const StoreEntry noBits{sample("no-usage-bits.der"), "first", "Our CSP", AT_KEYEXCHANGE};
    EXPECT_EQ(registerEntry(noBits), 0U);
    EXPECT_THAT(storeEntries(), ElementsAre(noBits));
}

TEST_F(Store, TheSameCertificateForASecondContainerIsAdded)
{
    StoreEntry second = signing;
    second.container = "second";
    EXPECT_EQ(registerEntry(signing), 0U);
    EXPECT_EQ(registerEntry(second), 0U);
    EXPECT_EQ(registerEntry(second), 0U);
    if (kOnWindows)
        GTEST_SKIP() << "the system store files certificates by their digest, so it keeps one of the two";
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(signing, second));
}

TEST_F(Store, RemovalTakesOnlyExactMatchesOfOurProviderType)
{
    const StoreEntry otherProvider{sample("rsa1536.der"), "first", "our csp", 0};
    const StoreEntry otherType{sample("rsa3072.der"), "first", "Our CSP", AT_SIGNATURE, 24};
    const StoreEntry withoutKey{sample("long-name.der"), "", "", 0, 0};
    addToStore(otherType);
    addToStore(withoutKey);
    for (const StoreEntry& entry : {signing, enciphering, plain, otherProvider})
        ASSERT_EQ(registerEntry(entry), 0U);

    EXPECT_EQ(QKUnRegistCertByData("", ""), 0U);
    EXPECT_EQ(QKUnRegistCertByData("Our CSP", ""), 0U);
    EXPECT_EQ(QKUnRegistAllCert("Our"), 0U);
    EXPECT_EQ(storeEntries().size(), 6U);

    EXPECT_EQ(QKUnRegistCertByData("Our CSP", "first"), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(plain, otherProvider, otherType, withoutKey));

    ASSERT_EQ(registerEntry(signing), 0U);
    EXPECT_EQ(QKUnRegistAllCert("Our CSP"), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(otherProvider, otherType, withoutKey));
}

TEST_F(Store, BadArgumentsLeaveItEmpty)
{
    const BYTE* der = signing.certificate.data();
    const DWORD length = lengthOf(signing.certificate);
    for (const char* missing : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(QKRegistCertByData(der, length, missing, "Our CSP"), 87U);
        EXPECT_EQ(QKRegistCertByData(der, length, "first", missing), 87U);
        EXPECT_EQ(QKUnRegistAllCert(missing), 87U);
        EXPECT_EQ(QKRegistCertByHandle(hCard(), missing), 87U);
        EXPECT_EQ(QKRegistCertByReaderName(missing, "Our CSP"), 87U);
        EXPECT_EQ(QKRegistCertByReaderName(readerName(), missing), 87U);
    }
    EXPECT_EQ(QKUnRegistCertByData(nullptr, "first"), 87U);
    EXPECT_EQ(QKUnRegistCertByData("Our CSP", nullptr), 87U);
    EXPECT_EQ(QKRegistCertByHandle(nullptr, "Our CSP"), 87U);
    EXPECT_EQ(QKRegistCertByData(der, 8193, "first", "Our CSP"), 87U);
    EXPECT_EQ(QKRegistCertByData(der, length - 1, "first", "Our CSP"), QK_ERR_GENERAL);
    EXPECT_THAT(storeEntries(), IsEmpty());
}

TEST_F(Store, AStoreThatCannotBeOpenedIsReported)
{
    if (kOnWindows)
        GTEST_SKIP() << "the system store always opens";
    std::filesystem::create_directories(testFolder() / "home/.local");
    std::ofstream{testFolder() / "home/.local/share"} << "not a folder";
    EXPECT_EQ(registerEntry(signing), QK_ERR_GENERAL);
    EXPECT_EQ(QKUnRegistAllCert("Our CSP"), DWORD{ENOTDIR});
}

TEST_F(Store, ATokensCertificatesAreRegisteredByTheirUsageAndPastOneThatIsRefused)
{
    write("first", AT_KEYEXCHANGE, signing.certificate);
    write("first", AT_SIGNATURE, enciphering.certificate);
    write("undecodable", AT_KEYEXCHANGE, pattern(3072));
    ASSERT_EQ(QKGenRSA(hCard(), "undecodable", AT_SIGNATURE), 0U);
    write("last", AT_SIGNATURE, plain.certificate);

    EXPECT_EQ(QKRegistCertByHandle(hCard(), "Our CSP"), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(signing, enciphering, plain));

    emptyStore();
    EXPECT_EQ(QKRegistCertByReaderName(readerName(), "Our CSP"), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(signing, enciphering, plain));
}

TEST_F(Store, ACertificateAbove3072BytesEndsOnlyTheWalkByReaderName)
{
    Bytes tooLong = enciphering.certificate;
    tooLong.resize(3073);
    write("first", AT_KEYEXCHANGE, signing.certificate);
    write("first", AT_SIGNATURE, tooLong);
    write("last", AT_KEYEXCHANGE, plain.certificate);

    EXPECT_EQ(QKRegistCertByReaderName(readerName(), "Our CSP"), 8U);
    EXPECT_THAT(storeEntries(), ElementsAre(signing));
    EXPECT_EQ(QKRegistCertByHandle(hCard(), "Our CSP"), 0U);
    EXPECT_THAT(storeEntries(), UnorderedElementsAre(signing, plain));
}

}  // namespace
}  // namespace qk::test
