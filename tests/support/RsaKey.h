// RSA keys in libcrypto's hands, as the second opinion on the library's (target qk_rsa_key).
#pragma once

#include "support/Bytes.h"

#include <qk/rsa.h>

#include <cstdint>
#include <memory>

struct rsa_st;

namespace qk::test {

/// Right-aligned: n and d in the modulus length, e in 4 bytes, and the others in half the modulus length.
struct RsaNumbers {
    Bytes n, e, d, p, q, dp, dq, qinv;
};

class RsaKey {
public:
    /// The same key of 1024 or 2048 bits each time, with the exponent 65537. It costs no search for primes.
    static RsaKey sample(DWORD bits);

    static RsaKey withNewPrimes(int pBits, int qBits);

    /// A new key of 1024 bits.
    static RsaKey withThreePrimes();

    /// From an RSAPublicKey of PKCS #1.
    static RsaKey fromPublicDer(const Bytes& der);
    static RsaKey fromRecord(const mn_RSA_pri_st& record);

    /// The same primes, with that public exponent or the next one that suits them.
    RsaKey withExponent(std::uint64_t exponent) const;

    /// The same primes, with an exponent that makes dq begin with a zero byte.
    RsaKey withShortCrtPart() const;

    /// The modulus length in bytes.
    std::size_t size() const;

    /// Whether the others follow from the primes and the public exponent. The primes are not tested.
    bool numbersBelongTogether() const;

    RsaNumbers numbers() const;
    mncsp_rsa_st record() const;

    // The two structures of PKCS #1.
    Bytes publicDer() const;
    Bytes privateDer() const;

    // With the library's padding modes; empty when libcrypto refuses.
    Bytes encrypt(DWORD padMode, const Bytes& data) const;
    Bytes decrypt(DWORD padMode, const Bytes& ciphertext) const;
    Bytes sign(DWORD padMode, const Bytes& data) const;
    Bytes recover(DWORD padMode, const Bytes& signature) const;

private:
    using Primitive = int(int length, const BYTE* input, BYTE* output, rsa_st* key, int padding);

    explicit RsaKey(rsa_st* key);
    Bytes run(Primitive* primitive, DWORD padMode, const Bytes& input) const;
    Bytes padAndRun(Primitive* primitive, DWORD padMode, const Bytes& data) const;
    Bytes runAndUnpad(Primitive* primitive, DWORD padMode, const Bytes& block) const;

    std::shared_ptr<rsa_st> key_;
};

}  // namespace qk::test
