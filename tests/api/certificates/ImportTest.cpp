// Importing PKCS #12 files.
#include "api/certificates/Samples.h"
#include "api/certificates/UserProfile.h"
#include "platform/Owned.h"
#include "support/LogWatch.h"

#ifdef _WIN32
#include "support/win32/ReplacedImport.h"

#include <wincrypt.h>
#endif

#include <openssl/core_names.h>
#include <openssl/pkcs12.h>

#include <cstring>
#include <map>
#include <regex>

namespace qk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kPassword = "open-sesame";

/// A sample as libcrypto reads it.
struct Parsed {
    explicit Parsed(const Bytes& file)
    {
        const BYTE* next = file.data();
        const Owned<PKCS12, PKCS12_free> data{d2i_PKCS12(nullptr, &next, std::ssize(file))};
        PKCS12_parse(data.get(), kPassword, &key, &certificate, nullptr);
    }

    ~Parsed()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

/// The openssl command can only write an empty password, not an absent one.
Bytes withoutPassword(const Bytes& file)
{
    const Parsed parsed{file};
    const Owned<PKCS12, PKCS12_free> data{
        PKCS12_create(nullptr, nullptr, parsed.key, parsed.certificate, nullptr, 0, -1, 0, 0, 0)};
    Bytes der(i2d_PKCS12(data.get(), nullptr));
    BYTE* next = der.data();
    i2d_PKCS12(data.get(), &next);
    return der;
}

bool verifies(const Bytes& certificate, const Bytes& data, const Bytes& signature)
{
    const BYTE* next = certificate.data();
    const Owned<X509, X509_free> x509{d2i_X509(nullptr, &next, std::ssize(certificate))};
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context{
        EVP_PKEY_CTX_new(X509_get0_pubkey(x509.get()), nullptr)};
    return EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_verify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

class Import : public CertificateToken {
protected:
    DWORD import(const Bytes& file, const char* password = kPassword, DWORD keySpec = 0,
                 const char* name = "box")
    {
        return QKImportP12Cert(hCard(), name, keySpec, file.data(), lengthOf(file), password);
    }

    /// The container holds that certificate, and a key whose signatures verify under it.
    void expectIdentity(const Bytes& certificate, DWORD keySpec, const char* name = "box")
    {
        EXPECT_EQ(certificateOn(*this, name, keySpec), certificate);
        const Bytes data = pattern(35);
        Bytes signature(256);
        DWORD length = lengthOf(signature);
        ASSERT_EQ(QKRSASign(hCard(), name, keySpec, RSA_PKCS1_PADDING, data.data(), lengthOf(data),
                            signature.data(), &length),
                  0U);
        signature.resize(length);
        EXPECT_TRUE(verifies(certificate, data, signature));
    }
};

TEST_F(Import, TheTokenThenSignsForTheCertificate)
{
    const struct {
        const char* name;
        Bytes file;
        const char* password;
        const char* certificate;
        DWORD keySpec;
    } cases[] = {
        {"current", sample("current.p12"), kPassword, "signing.der", AT_SIGNATURE},
        {"legacy", sample("legacy.p12"), kPassword, "enciphering.der", AT_KEYEXCHANGE},
        {"chain", sample("chain.p12"), kPassword, "signing.der", AT_SIGNATURE},
        {"empty password", sample("empty-password.p12"), "", "enciphering.der", AT_KEYEXCHANGE},
        {"null for an empty password", sample("empty-password.p12"), nullptr, "enciphering.der",
         AT_KEYEXCHANGE},
        {"empty for no password", withoutPassword(sample("current.p12")), "", "signing.der", AT_SIGNATURE},
        {"no key usage", sample("plain.p12"), kPassword, "plain.der", AT_KEYEXCHANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.file, c.password, AT_KEYEXCHANGE, c.name), 0U);
        expectIdentity(sample(c.certificate), c.keySpec, c.name);
        EXPECT_THAT(softwareKeyContainers(), IsEmpty());
    }
}

TEST_F(Import, WithoutKeyUsageTheKeysOwnSpecificationDecides)
{
    if (kOnWindows)
        GTEST_SKIP() << "Wine imports every key as an exchange key";
    EXPECT_EQ(import(sample("signature-key.p12"), kPassword, AT_KEYEXCHANGE), 87U);
    EXPECT_EQ(import(sample("signature-key.p12"), kPassword, 7), 0U);
    expectIdentity(sample("plain.der"), AT_SIGNATURE);
}

TEST_F(Import, ARefusedFileReachesNeitherTheCardNorTheHost)
{
    const Bytes good = sample("current.p12");
    Bytes damaged = good;
    std::fill_n(damaged.end() - 1000, 900, 0x55);
    const std::string longName(65, 'n');
    const struct {
        const char* what;
        DWORD result;
        Bytes file;
        const char* password = kPassword;
        DWORD keySpec = 0;
        const char* name = "box";
    } cases[] = {
        {"wrong password", QK_ERR_P12_IMPORT, good, "open-barley"},
        {"wrong password, legacy", QK_ERR_P12_IMPORT, sample("legacy.p12"), "open-barley"},
        {"no password", QK_ERR_P12_IMPORT, good, nullptr},
        {"password too many", QK_ERR_P12_IMPORT, sample("empty-password.p12")},
        {"cut short", QK_ERR_P12_IMPORT, Bytes(good.begin(), good.end() - 1)},
        {"damaged", QK_ERR_P12_IMPORT, damaged},
        {"noise", QK_ERR_P12_IMPORT, pattern(8192)},
        {"too long", 87, pattern(8193)},
        {"no data", 87, {}},
        {"self-signed", QK_ERR_P12_KEY_EXPORT, sample("self-signed.p12")},
        {"1536 bits", 87, sample("rsa1536.p12")},
        {"3072 bits", 87, sample("rsa3072.p12")},
        {"three primes", 87, sample("three-primes.p12")},
        {"not RSA", kOnWindows ? QK_ERR_P12_IMPORT : 87, sample("curve.p12")},  // Wine cannot open it
        {"not the key's own specification", 87, good, kPassword, AT_SIGNATURE},
        {"long name", 87, good, kPassword, 0, longName.c_str()},
        {"no name", 87, good, kPassword, 0, nullptr},
    };
    recordApdus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(import(c.file, c.password, c.keySpec, c.name), c.result);
        EXPECT_THAT(softwareKeyContainers(), IsEmpty());
    }
    EXPECT_THAT(apdus(), IsEmpty());
}

TEST_F(Import, AKeyContainerThatTheUserHadIsNotDeleted)
{
    if (!kOnWindows)
        GTEST_SKIP() << "only Windows has key containers";
    setDefaultKeyContainer(true);  // the one that Wine imports into
    const std::vector<std::string> before = softwareKeyContainers();
    EXPECT_EQ(import(sample("current.p12")), 0U);
    ASSERT_EQ(softwareKeyContainers(), before);
    setDefaultKeyContainer(false);
}

TEST_F(Import, AnEmptyNameMakesAContainerNamedByAUuid)
{
    for (DWORD index = 0; index < 2; ++index) {
        ASSERT_EQ(import(sample("legacy.p12"), kPassword, 0, ""), 0U);
        char name[65] = {};
        DWORD length = sizeof name;
        ASSERT_EQ(ask(QKGetContainerName, hCard(), index, name, &length), Number(0, 0x13));
        EXPECT_TRUE(std::regex_match(name, std::regex{"[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"})) << name;
        expectIdentity(sample("enciphering.der"), AT_KEYEXCHANGE, name);
    }
}

TEST_F(Import, ASecondImportReplacesOnlyItsOwnKeySpecification)
{
    for (const char* file : {"current.p12", "legacy.p12", "plain.p12"})
        ASSERT_EQ(import(sample(file)), 0U);
    logOut();
    EXPECT_NE(import(sample("legacy.p12")), 0U);

    replug();
    logIn();
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 1));
    expectIdentity(sample("signing.der"), AT_SIGNATURE);
    expectIdentity(sample("plain.der"), AT_KEYEXCHANGE);
}

TEST_F(Import, ItsFilesAreGuardedByTheUserPinEvenWhereARecordWasLeftOver)
{
    plant(kContainerDF, 0x7F20, Bytes(80));
    ASSERT_EQ(import(sample("current.p12")), 0U);

    const struct {
        WORD id, type, access;
        std::size_t size;
    } expected[] = {{0x7F20, 0, 0x0F1F, 24 + 3},
                    {0x7F30, 11, 0x1F1F, 640},
                    {0x7F40, 10, 0x0F1F, 260},
                    {0x7F50, 0, 0x0F1F, sample("signing.der").size()}};
    sim::Card snapshot = card();
    for (const auto& e : expected) {
        const sim::File* file = snapshot.file(kContainerDF, e.id);
        ASSERT_TRUE(file);
        EXPECT_THAT(*file, testing::FieldsAre(e.id, e.type, e.access, e.size, testing::_, testing::_));
    }
}

TEST_F(Import, AContainerThatTheImageDoesNotKnowIsNotTakenForALeftOver)
{
    const sim::Card empty = card();
    ASSERT_EQ(QKCreateContainer(hCard(), "theirs"), 0U);
    const sim::Card filled = card();
    restore(empty);
    ASSERT_EQ(ask(QKGetContainerNum, hCard()), Number(0, 0));
    reader().restore(filled);

    EXPECT_EQ(import(sample("current.p12")), 0U);
    replug();
    logIn();
    EXPECT_EQ(ask(QKGetContainerParam, hCard(), "theirs"), Number(0, 0));
    expectIdentity(sample("signing.der"), AT_SIGNATURE);
}

TEST_F(Import, TheTraceShowsNeitherTheDataNorThePasswordNorTheKey)
{
    const Bytes file = sample("legacy.p12");
    const LogWatch log;
    ASSERT_EQ(import(file, kPassword, AT_KEYEXCHANGE), 0U);
    EXPECT_THAT(log.linesOf("QKImportP12Cert"),
                ElementsAre(testing::StartsWith("hCard = 0x"), "szContainerName [in] = box",
                            "dwKeySpec = AT_KEYEXCHANGE", "pbP12Data [in] = ******",
                            testing::StartsWith("dwP12DataLen [in] = " + std::to_string(file.size())),
                            "szP12PWD [in] = ******", "dwRet = 0 , 0x00000000 "));

    const Bytes privateFile = contentOf(kContainerDF, 0x7F60);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr(toHex(std::span{privateFile}.subspan(11, 16)))));

    EXPECT_EQ(import(file, nullptr), QK_ERR_P12_IMPORT);
    EXPECT_THAT(log.linesOf("QKImportP12Cert"), testing::Contains("szP12PWD [in] = (null)"));
}

#ifdef _WIN32
/// The library's imports of PKCS #12 data, of which the first is refused with an error of the test's choice.
struct RefusedImport {
    static inline DWORD error = 0;
    static inline std::vector<DWORD> flags;
    static inline const ReplacedImport* replaced = nullptr;

    static HCERTSTORE WINAPI import(CRYPT_DATA_BLOB* data, const wchar_t* password, DWORD withFlags)
    {
        flags.push_back(withFlags);
        if (flags.size() == 1) {
            SetLastError(error);
            return nullptr;
        }
        return replaced->original<decltype(PFXImportCertStore)>()(data, password, withFlags);
    }
};

/// The library's deletions of key containers, refused, and the names of those that it asked for.
struct RefusedDeletion {
    static inline std::vector<std::pair<std::string, std::string>> keySets;
    static inline const ReplacedImport* replaced = nullptr;

    static BOOL WINAPI acquire(HCRYPTPROV* provider, const char* container, const char* name, DWORD type,
                               DWORD flags)
    {
        if (!(flags & CRYPT_DELETEKEYSET))
            return replaced->original<decltype(CryptAcquireContextA)>()(provider, container, name, type,
                                                                        flags);
        keySets.emplace_back(container ? container : "", name ? name : "");
        SetLastError(static_cast<DWORD>(NTE_PERM));
        return FALSE;
    }
};

/// The library's listings of key containers, which end at once with that error: ERROR_NO_MORE_ITEMS lists
/// none at all, any other fails.
template <DWORD error>
struct ListingThatEnds {
    static inline const ReplacedImport* replaced = nullptr;

    static BOOL WINAPI parameter(HCRYPTPROV provider, DWORD which, BYTE* data, DWORD* size, DWORD flags)
    {
        if (which != PP_ENUMCONTAINERS)
            return replaced->original<decltype(CryptGetProvParam)>()(provider, which, data, size, flags);
        SetLastError(error);
        return FALSE;
    }
};
using FailedListing = ListingThatEnds<static_cast<DWORD>(NTE_FAIL)>;
using EmptyListing = ListingThatEnds<ERROR_NO_MORE_ITEMS>;

/// The library's exports of public keys, every second of which comes out changed.
struct ChangedPublicKeys {
    static inline int exports = 0;
    static inline const ReplacedImport* replaced = nullptr;

    static BOOL WINAPI exportKey(HCRYPTKEY key, HCRYPTKEY wrapping, DWORD type, DWORD flags, BYTE* data,
                                 DWORD* size)
    {
        const BOOL done =
            replaced->original<decltype(CryptExportKey)>()(key, wrapping, type, flags, data, size);
        if (done && data && type == PUBLICKEYBLOB && ++exports % 2 == 0)
            data[*size - 1] ^= 1;
        return done;
    }
};
#endif

TEST_F(Import, TheKeyIsStoredInTheUsersProfileOnlyWhereTheSystemRefusedTheFlags)
{
#ifndef _WIN32
    GTEST_SKIP() << "libcrypto opens the data, with no flags";
#else
    const ReplacedImport replaced{"TZA00001.dll", "PFXImportCertStore",
                                  reinterpret_cast<void*>(&RefusedImport::import)};
    ASSERT_TRUE(replaced.original<void>());
    RefusedImport::replaced = &replaced;
    constexpr DWORD kFirst = CRYPT_EXPORTABLE | PKCS12_NO_PERSIST_KEY;
    constexpr DWORD kInTheProfile = CRYPT_EXPORTABLE | CRYPT_USER_KEYSET;
    const struct {
        DWORD error;
        DWORD result;
        std::vector<DWORD> flags;
    } cases[] = {
        {static_cast<DWORD>(NTE_BAD_FLAGS), 0, {kFirst, kInTheProfile}},
        {ERROR_INVALID_PARAMETER, 0, {kFirst, kInTheProfile}},
        {ERROR_INVALID_PASSWORD, QK_ERR_P12_IMPORT, {kFirst}},
        {static_cast<DWORD>(NTE_BAD_DATA), QK_ERR_P12_IMPORT, {kFirst}},
        {ERROR_NOT_ENOUGH_MEMORY, QK_ERR_P12_IMPORT, {kFirst}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RefusedImport::error = c.error;
        RefusedImport::flags.clear();
        EXPECT_EQ(import(sample("current.p12")), c.result);
        EXPECT_EQ(RefusedImport::flags, c.flags);
        EXPECT_THAT(softwareKeyContainers(), IsEmpty());
    }
#endif
}

TEST_F(Import, AKeySetThatCannotBeDeletedIsAnError)
{
#ifndef _WIN32
    GTEST_SKIP() << "libcrypto keeps the key in memory alone";
#else
    std::vector<std::pair<std::string, std::string>> left;
    {
        const ReplacedImport replaced{"TZA00001.dll", "CryptAcquireContextA",
                                      reinterpret_cast<void*>(&RefusedDeletion::acquire)};
        ASSERT_TRUE(replaced.original<void>());
        RefusedDeletion::replaced = &replaced;
        const LogWatch log;
        EXPECT_EQ(import(sample("current.p12")), 0U);
        left = std::exchange(RefusedDeletion::keySets, {});
        ASSERT_FALSE(left.empty()) << "Wine stores the key, whatever the flags say";
        std::vector<std::string> expected;
        for (const auto& [container, provider] : left)
            expected.push_back("key set " + container + " of " + provider + " not deleted: 0x80090010");
        EXPECT_THAT(log.linesOf("QKImportP12Cert"), testing::IsSupersetOf(expected));
    }
    for (const auto& [container, provider] : left) {
        HCRYPTPROV unused = 0;
        CryptAcquireContextA(&unused, container.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    }
    EXPECT_THAT(softwareKeyContainers(), IsEmpty());
#endif
}

TEST_F(Import, AKeySetInTheUsersProfileThatCannotBeShownToHoldTheKeyIsAnError)
{
#ifndef _WIN32
    GTEST_SKIP() << "libcrypto keeps the key in memory alone";
#else
    const ReplacedImport refusedFlags{"TZA00001.dll", "PFXImportCertStore",
                                      reinterpret_cast<void*>(&RefusedImport::import)};
    RefusedImport::replaced = &refusedFlags;
    RefusedImport::error = static_cast<DWORD>(NTE_BAD_FLAGS);
    const struct {
        const char* name;
        const char* function;
        void* replacement;
        const ReplacedImport** original;
    } cases[] = {
        {"the key sets cannot be listed", "CryptGetProvParam",
         reinterpret_cast<void*>(&FailedListing::parameter), &FailedListing::replaced},
        {"the new key set holds another key", "CryptExportKey",
         reinterpret_cast<void*>(&ChangedPublicKeys::exportKey), &ChangedPublicKeys::replaced},
        {"the listing does not show the new key set", "CryptGetProvParam",
         reinterpret_cast<void*>(&EmptyListing::parameter), &EmptyListing::replaced},
    };
    const std::string provider = [] {
        HCRYPTPROV imported = 0;
        char name[MAX_PATH + 1] = {};
        DWORD size = sizeof name;
        if (CryptAcquireContextA(&imported, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
            CryptGetProvParam(imported, PP_NAME, reinterpret_cast<BYTE*>(name), &size, 0);
            CryptReleaseContext(imported, 0);
        }
        return std::string{name};
    }();
    ASSERT_FALSE(provider.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefusedImport::flags.clear();
        ChangedPublicKeys::exports = 0;
        std::vector<std::string> left;
        const LogWatch log;
        {
            const ReplacedImport replaced{"TZA00001.dll", c.function, c.replacement};
            ASSERT_TRUE(refusedFlags.original<void>() && replaced.original<void>());
            *c.original = &replaced;
            EXPECT_EQ(import(sample("current.p12")), 0U);
            left = softwareKeyContainers();
        }
        ASSERT_EQ(RefusedImport::flags.size(), 2U) << "the key went to the user's profile";
        ASSERT_FALSE(left.empty()) << "and stays there";
        for (const std::string& container : left) {
            EXPECT_THAT(log.linesOf("QKImportP12Cert"),
                        testing::Contains("key set " + container + " of " + provider +
                                          " not identified, not deleted"));
            HCRYPTPROV unused = 0;
            CryptAcquireContextA(&unused, container.c_str(), nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
        }
        EXPECT_THAT(softwareKeyContainers(), IsEmpty());
    }
#endif
}

/// Stands in for libcrypto's allocator, and counts the blocks that hold a secret: those that came back
/// unwiped, and those that never came back.
struct Heap {
    static inline std::vector<Bytes> secrets;
    static inline std::map<void*, std::size_t>& blocks = *new std::map<void*, std::size_t>;
    static inline int finds = 0;

    static void search(const void* block, std::size_t size)
    {
        const auto* bytes = static_cast<const BYTE*>(block);
        for (const Bytes& secret : secrets)
            finds += std::search(bytes, bytes + size, secret.begin(), secret.end()) != bytes + size;
    }

    static void* allocate(std::size_t size, const char*, int)
    {
        return blocks.emplace(std::calloc(size, 1), size).first->first;
    }

    static void release(void* block, const char*, int)
    {
        search(block, blocks[block]);
        blocks.erase(block);
        std::free(block);
    }

    static void* resize(void* block, std::size_t size, const char* file, int line)
    {
        void* moved = allocate(size, file, line);
        if (block)
            std::memcpy(moved, block, std::min(size, blocks[block]));
        release(block, file, line);
        return moved;
    }
};

const Role kWatchedImporter{"watched-importer", [](const Arguments& secrets) {
                                if (!CRYPTO_set_mem_functions(Heap::allocate, Heap::resize, Heap::release))
                                    return 1;
                                for (const std::string& secret : secrets)
                                    Heap::secrets.push_back(fromHex(secret));

                                const Token token = Token::present();
                                const Bytes file = sample("current.p12");
                                const DWORD result = QKImportP12Cert(token.hCard(), "box", 0, file.data(),
                                                                     lengthOf(file), kPassword);
                                for (const auto& [block, size] : Heap::blocks)
                                    Heap::search(block, size);
                                Heap::secrets.clear();
                                tellParent(testing::PrintToString(Number(result, Heap::finds)));
                                return 0;
                            }};

TEST_F(Import, LibcryptosMemoryKeepsNeitherKeyNorPassword)
{
    if (kOnWindows)
        GTEST_SKIP() << "there CryptoAPI opens the data";
    BIGNUM* number = nullptr;
    EVP_PKEY_get_bn_param(Parsed{sample("current.p12")}.key, OSSL_PKEY_PARAM_RSA_FACTOR1, &number);
    const Owned<BIGNUM, BN_free> owner{number};
    Bytes prime(128);
    ASSERT_EQ(BN_bn2binpad(number, prime.data(), 128), 128);

    // The prime as DER has it, and as it lies in a big number.
    ChildProcess importer{
        kWatchedImporter,
        {toHex(prime), toHex(Bytes(prime.rbegin(), prime.rend())), toHex(bytesOf(kPassword))}};
    EXPECT_EQ(importer.hear(), "(0, 0)");
}

}  // namespace
}  // namespace qk::test
