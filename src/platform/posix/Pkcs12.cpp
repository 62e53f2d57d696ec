#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/Pkcs12.h"

#include "platform/Owned.h"

#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace qk::platform {
namespace {

using Bags = STACK_OF(PKCS12_SAFEBAG);
using Safes = STACK_OF(PKCS7);

void releaseBags(Bags* bags) noexcept
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}

void releaseSafes(Safes* safes) noexcept
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}

/// libcrypto's general decoders leave unwiped copies of a key behind, and the old one for RSA does not. So a
/// key of any other algorithm stays undecoded, and is taken to belong to any certificate of that algorithm.
struct Key {
    int algorithm;
    DWORD keySpec;
    Owned<RSA, RSA_free> rsa{};

    bool belongsTo(const X509* certificate) const noexcept
    {
        ASN1_OBJECT* certified = nullptr;
        X509_PUBKEY_get0_param(&certified, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate));
        if (OBJ_obj2nid(certified) != algorithm)
            return false;
        if (!rsa)
            return true;

        const EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
        const RSA* other = publicKey ? EVP_PKEY_get0_RSA(publicKey) : nullptr;
        return other && BN_cmp(RSA_get0_n(other), RSA_get0_n(rsa.get())) == 0 &&
               BN_cmp(RSA_get0_e(other), RSA_get0_e(rsa.get())) == 0;
    }
};

/// Windows notes a key's specification in its key-usage attribute.
DWORD keySpecOf(const PKCS8_PRIV_KEY_INFO* info) noexcept
{
    const ASN1_TYPE* usage = PKCS12_get_attr_gen(PKCS8_pkey_get0_attrs(info), NID_key_usage);
    if (!usage || usage->type != V_ASN1_BIT_STRING || ASN1_STRING_length(usage->value.bit_string) == 0)
        return AT_KEYEXCHANGE;
    const BYTE bits = *ASN1_STRING_get0_data(usage->value.bit_string);
    return (bits & (KEY_SIG | KEY_EX)) == KEY_SIG ? AT_SIGNATURE : AT_KEYEXCHANGE;
}

/// The keys and certificates in the data. PKCS12_parse would drop the attributes, and all keys but the first.
/// Each step says whether what it read was sound.
struct Contents {
    const char* password;
    std::vector<Key> keys{};
    std::vector<Owned<X509, X509_free>> certificates{};

    bool read(std::span<const BYTE> data)
    {
        const BYTE* next = data.data();
        const Owned<PKCS12, PKCS12_free> file{d2i_PKCS12(nullptr, &next, std::ssize(data))};
        if (!file || (PKCS12_mac_present(file.get()) && PKCS12_verify_mac(file.get(), password, -1) != 1))
            return false;

        const Owned<Safes, releaseSafes> safes{PKCS12_unpack_authsafes(file.get())};
        for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
            if (!readSafe(sk_PKCS7_value(safes.get(), i)))
                return false;
        }
        return safes != nullptr;
    }

    bool readSafe(PKCS7* safe)
    {
        if (!PKCS7_type_is_data(safe) && !PKCS7_type_is_encrypted(safe))
            return true;
        const Owned<Bags, releaseBags> bags{PKCS7_type_is_data(safe)
                                                ? PKCS12_unpack_p7data(safe)
                                                : PKCS12_unpack_p7encdata(safe, password, -1)};
        return readBags(bags.get());
    }

    bool readBags(const Bags* bags)
    {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
            if (!readBag(sk_PKCS12_SAFEBAG_value(bags, i)))
                return false;
        }
        return bags != nullptr;
    }

    bool readBag(const PKCS12_SAFEBAG* bag)
    {
        using KeyInfo = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            return readKey(PKCS12_SAFEBAG_get0_p8inf(bag));
        case NID_pkcs8ShroudedKeyBag:
            return readKey(KeyInfo{PKCS12_decrypt_skey(bag, password, -1)}.get());
        case NID_certBag:
            return PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate || readCertificate(bag);
        case NID_safeContentsBag:
            return readBags(PKCS12_SAFEBAG_get0_safes(bag));
        default:
            return true;
        }
    }

    bool readKey(const PKCS8_PRIV_KEY_INFO* info)
    {
        const ASN1_OBJECT* algorithm = nullptr;
        const BYTE* der = nullptr;
        int length = 0;
        if (!info || !PKCS8_pkey_get0(&algorithm, &der, &length, nullptr, info))
            return false;
        Key& key = keys.emplace_back(Key{OBJ_obj2nid(algorithm), keySpecOf(info)});
        if (key.algorithm != NID_rsaEncryption)
            return true;
        key.rsa.reset(d2i_RSAPrivateKey(nullptr, &der, length));
        return key.rsa != nullptr;
    }

    bool readCertificate(const PKCS12_SAFEBAG* bag)
    {
        Owned<X509, X509_free> certificate{PKCS12_SAFEBAG_get1_cert(bag)};
        return certificates.emplace_back(std::move(certificate)) != nullptr;
    }
};

std::vector<BYTE> encode(const X509* certificate)
{
    std::vector<BYTE> der(std::max(i2d_X509(certificate, nullptr), 0));
    BYTE* next = der.data();
    if (!der.empty())
        i2d_X509(certificate, &next);
    return der;
}

bool store(const BIGNUM* number, std::span<BYTE> field) noexcept
{
    return BN_bn2binpad(number, field.data(), static_cast<int>(field.size())) > 0;
}

bool fillRecord(const RSA* key, mn_RSA_pub_st& publicHalf, mn_RSA_pri_st& privateHalf) noexcept
{
    constexpr std::size_t kExponentLength = 4;
    if (!key || !store(RSA_get0_n(key), publicHalf.byModulus))
        return false;

    const std::size_t partLength = RSA_size(key) / 2;
    const auto storePart = [&](const BIGNUM* number, std::span<BYTE> field) {
        return store(number, field.last(partLength));
    };
    publicHalf.dwbits = privateHalf.dwbits = RSA_bits(key);
    return store(RSA_get0_e(key), {publicHalf.bypublicExponent, kExponentLength}) &&
           storePart(RSA_get0_p(key), privateHalf.byprime[0]) &&
           storePart(RSA_get0_q(key), privateHalf.byprime[1]) &&
           storePart(RSA_get0_dmp1(key), privateHalf.byprimeExponent[0]) &&
           storePart(RSA_get0_dmq1(key), privateHalf.byprimeExponent[1]) &&
           storePart(RSA_get0_iqmp(key), privateHalf.bycoefficient);
}

}  // namespace

struct Pkcs12::Native {
    std::vector<Key> keys;
    std::vector<const Key*> keyOfEntry;
};

bool Pkcs12::isSupported() noexcept
{
    return true;
}

Pkcs12::Pkcs12(std::span<const BYTE> data, const char* password, const KeySetLeft&)
{
    Contents contents{password};
    if (!contents.read(data))
        return;

    native_ = std::make_unique<Native>();
    const std::vector<Key>& keys = native_->keys = std::move(contents.keys);
    for (const auto& certificate : contents.certificates) {
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& candidate) {
            return candidate.belongsTo(certificate.get());
        });
        const bool hasKey = key != keys.end();
        native_->keyOfEntry.push_back(hasKey ? &*key : nullptr);
        entries_.push_back({encode(certificate.get()), hasKey ? std::optional{key->keySpec} : std::nullopt});
    }
}

Pkcs12::~Pkcs12() = default;

Pkcs12::Export Pkcs12::exportKey(std::size_t entry, DWORD keySpec, mncsp_rsa_st& key) const
{
    const Key* found = native_->keyOfEntry.at(entry);
    if (!found || found->keySpec != keySpec)
        return Export::noSuchKey;
    return fillRecord(found->rsa.get(), key.mn_RSA_pub_st, key.mn_RSA_pri_st) ? Export::done : Export::unfit;
}

}  // namespace qk::platform
