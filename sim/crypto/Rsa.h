// Raw RSA, and the two PKCS #1 v1.5 blocks that the card makes itself.
#pragma once

#include "sim/card/Bytes.h"

namespace qk::sim {

constexpr std::size_t kExponentSize = 4;

struct RsaPublicKey {
    Bytes n;
    Bytes e;
};

/// Each part is half as long as the modulus.
struct RsaPrivateKey {
    Bytes q;
    Bytes p;
    Bytes qInverse;
    Bytes dq;
    Bytes dp;

    std::size_t modulusSize() const { return p.size() + q.size(); }
};

struct RsaKeyPair {
    RsaPublicKey publicKey;
    RsaPrivateKey privateKey;
};

RsaKeyPair generateRsa(std::size_t modulusSize);

/// Whether the private key's primes make the public key's modulus.
bool belongTogether(const RsaKeyPair& pair);

// A block is as long as the modulus, and smaller.
Bytes rsaPublic(const RsaPublicKey& key, View block);
Bytes rsaPrivate(const RsaPrivateKey& key, View block);

Bytes rsaSignSha1(const RsaPrivateKey& key, View message);

/// Encrypts a session key; the modulus must have room for it.
Bytes rsaWrap(const RsaPublicKey& key, View secret);
Bytes rsaUnwrap(const RsaPrivateKey& key, View block);

}  // namespace qk::sim
