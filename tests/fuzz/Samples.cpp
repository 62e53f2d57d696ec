/*
 * Fills a blank token through the library's own functions and keeps a copy of the resulting card,
 * together with a certificate, a PKCS#12 file and ciphertexts that match it. One 1024-bit RSA key
 * ties these together: certify derives the certificate and the file from it, and the constructor
 * imports it and enciphers it under two symmetric keys. The handle must lead to the card of
 * hostileTransport, since that is the one copied, and the transport must be honest meanwhile,
 * because PREPARE demands that each step succeeds.
 */
#include "fuzz/Samples.h"

#include "CosAPI/FileTree.h"
#include "fuzz/Arguments.h"
#include "fuzz/HostileTransport.h"
#include "platform/Owned.h"
#include "support/RsaKey.h"

#include <openssl/pkcs12.h>

#define PREPARE(call) demand((call) == ERROR_SUCCESS, #call, "it works on an honest card")

namespace qk::test {
namespace {

template <class Object>
Bytes derOf(int (*encode)(const Object*, BYTE**), const Object* object)
{
    // With a null output the encoder only returns the length, which sizes the buffer for the
    // second call.
    Bytes der(encode(object, nullptr));
    // The encoder moves the pointer it is given past the end, so it gets a copy.
    BYTE* next = der.data();
    encode(object, &next);
    return der;
}

void addCommonName(X509_NAME* name, std::string_view text)
{
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, bytesOf(text).data(), lengthOf(text), -1, 0);
}

void certify(const Bytes& privateDer, Samples& samples)
{
    const BYTE* next = privateDer.data();
    const Owned<EVP_PKEY, EVP_PKEY_free> key{d2i_AutoPrivateKey(nullptr, &next, lengthOf(privateDer))};
    const Owned<X509, X509_free> certificate{X509_new()};
    addCommonName(X509_get_subject_name(certificate.get()), "Holder");
    addCommonName(X509_get_issuer_name(certificate.get()), "Issuer");
    // Fixed times, so that the certificate does not depend on the clock.
    ASN1_TIME_set(X509_getm_notBefore(certificate.get()), 0);
    ASN1_TIME_set(X509_getm_notAfter(certificate.get()), 0);
    X509_set_pubkey(certificate.get(), key.get());
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    samples.certificate = derOf(i2d_X509, certificate.get());

    // Neither enciphered nor iterated, so that it is quick to open and damage reaches what is inside.
    constexpr int kPlain = -1;
    const Owned<PKCS12, PKCS12_free> file{
        PKCS12_create(kPassword, nullptr, key.get(), certificate.get(), nullptr, kPlain, kPlain, 1, 1, 0)};
    samples.pkcs12 = derOf(i2d_PKCS12, file.get());
}

Bytes enciphered(HANDLE hCard, DWORD keyType, const Bytes& key, Bytes data)
{
    constexpr std::size_t kBlockSize = 16;
    // Pads with zeros to the next multiple of 16, and adds a whole block if the size is one
    // already: 30 bytes become 32, and 32 become 48.
    data.resize((data.size() / kBlockSize + 1) * kBlockSize);
    const QK_KEYINFO keyInfo{keyType, 0, key.data(), lengthOf(key), MN_NEEDNT_PIN, 0};
    Bytes result(data.size());
    // The key has to be on the card before the session below can name it.
    PREPARE(QKWriteKey(hCard, keyInfo));
    PREPARE(QKSymSessionEcb(hCard, keyInfo, ENCRYPT_MODE, data.data(), lengthOf(data), result.data()));
    return result;
}

}  // namespace

Samples::Samples(HANDLE hCard)
{
    const RsaKey small = RsaKey::sample(1024);
    certify(small.privateDer(), *this);

    DWORD triesLeft = 0;
    PREPARE(QKFormat(hCard, kFormat));
    PREPARE(QKVerifyUserPin(hCard, kPin, &triesLeft));
    PREPARE(QKWriteDSN(hCard, "Serial", 6));
    // File 0 needs no PIN and file 1 needs the user PIN, so both kinds of access occur.
    PREPARE(QKCreateFile(hCard, {0, MN_NEEDNT_PIN, MN_NEEDNT_PIN, MN_NEEDNT_PIN, 40, {}}));
    PREPARE(QKCreateFile(hCard, {1, MN_USER_PIN, MN_USER_PIN, MN_USER_PIN, 400, {}}));

    for (const char* name : {"rsa1024", "rsa2048", "sm2", "empty"})
        PREPARE(QKCreateContainer(hCard, name));
    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        PREPARE(QKImportRSAEx(hCard, "rsa1024", keySpec, small.record()));
        PREPARE(QKWriteCert(hCard, "rsa1024", keySpec, certificate.data(), lengthOf(certificate)));
    }
    PREPARE(QKImportRSAEx(hCard, "rsa2048", AT_SIGNATURE, RsaKey::sample(2048).record()));
    // Fills in the public key that the next call enciphers with.
    PREPARE(QKGenSM2KeyPair(hCard, "sm2", 0, &sm2Key));
    PREPARE(QKSM2Encrypt(hCard, &sm2Key, sessionKey.data(), lengthOf(sessionKey), &sm2Ciphertext));

    rsaKeyUnderSsf33 = enciphered(hCard, MN_SSF33_KEY, sessionKey, small.privateDer());
    // This key is 32 bytes long, the session key and 16 more.
    rsaKeyUnderSm1 = enciphered(hCard, MN_SCB2_KEY, join({sessionKey, Bytes(16)}), small.privateDer());

    // Copied last, so that it holds all of the above. The two selections below change the copy and
    // not the live card.
    card = hostileTransport().card;
    card.session.currentDf = QK_DF_CONTAINER;
    card.session.currentEf = QK_EF_CONTAINER_DIR.id;
}

}  // namespace qk::test
