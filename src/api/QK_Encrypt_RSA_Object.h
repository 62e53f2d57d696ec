// RSA keys between libcrypto's key object, DER and the records of the interface.
#pragma once

#include "base/Libcrypto.h"
#include "base/RsaKeyFile.h"

#include <qk/rsa.h>

namespace qk {

/// The key size with that many bits; any other is an invalid argument.
const RsaKeySize& rsaKeySizeOf(DWORD bits);

// The numbers of a record whose dwbits is valid, as the key files hold them.
RsaPublicParts publicPartsOf(const mn_RSA_pub_st& key);
RsaCrtParts crtPartsOf(const mn_RSA_pri_st& key);

mn_RSA_pub_st publicRecordOf(const RsaPublicParts& key);

/// A key pair as the library passes it around. Its private dwbits is 0 for a public key alone.
using RsaKeyRecord = Wiped<mncsp_rsa_st>;

/// libcrypto's key object, inside a scope of its own; so it lives in one block and stays there.
class RsaObject {
public:
    enum class Der { publicKey, privateKey };

    /// QK_ERR_GENERAL when the bytes are not such a key.
    RsaObject(Der kind, ByteView der);
    explicit RsaObject(const mn_RSA_pub_st& key);
    explicit RsaObject(const mn_RSA_pri_st& key);

    /// A new key pair with the public exponent 65537.
    explicit RsaObject(const RsaKeySize& size);

    std::size_t modulusLength() const noexcept;
    SecretBytes publicKeyDer() const;

    /// Fill a zeroed record for a key of a valid size. A number that is too long for its field fails with
    /// `codeWhenUnfit`. The private half gets its CRT parts; d only on request, as no key file holds it.
    void QK_RsaToCardPubParts(mn_RSA_pub_st& record, DWORD codeWhenUnfit) const;
    void QK_RsaToCardPriParts(mncsp_rsa_st& record, DWORD codeWhenUnfit) const;
    void storePrivateExponent(mn_RSA_pri_st& record, DWORD codeWhenUnfit) const;

    /// Whether both primes fill their fields, as those of any regular key do.
    bool hasFullLengthPrimes() const noexcept;

    // The four operations with their padding. The input's length has been checked; QK_ERR_CRYPT_FAILED.
    SecretBytes QK_RsaPublicEncryptSoft(DWORD padMode, ByteView data) const;
    SecretBytes QK_RsaPublicDecryptSoft(DWORD padMode, ByteView signature) const;
    SecretBytes sign(DWORD padMode, ByteView data) const;
    SecretBytes decrypt(DWORD padMode, ByteView ciphertext) const;

private:
    struct Release {
        void operator()(rsa_st* key) const noexcept;
    };

    RsaObject();
    void setNumbers(ByteView n, ByteView e, ByteView d);
    SecretBytes runRaw(int (*operation)(int, const BYTE*, BYTE*, rsa_st*, int), ByteView block) const;

    CryptoScope scope_;
    std::unique_ptr<rsa_st, Release> key_;
};

}  // namespace qk
