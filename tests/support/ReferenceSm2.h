// libcrypto's SM2, as the other party of a test, in the card's forms: a point is 04, x, y; a signature is
// r, s; a ciphertext is the point C1, C2, C3.
#pragma once

#include "platform/Owned.h"
#include "support/Bytes.h"

#include <openssl/evp.h>

namespace qk::test {

/// The user ID of GM/T 0009, with which messages are signed here.
constexpr std::string_view kDefaultSm2Id = "1234567812345678";

/// What libcrypto refuses throws.
class ReferenceSm2 {
public:
    /// A new key pair.
    ReferenceSm2();

    /// Someone else's public key.
    explicit ReferenceSm2(const Bytes& point);

    Bytes point() const;
    Bytes privateKey() const;

    Bytes sign(const Bytes& message) const;
    bool verifies(const Bytes& message, const Bytes& signature) const;

    Bytes encrypt(const Bytes& plaintext) const;
    Bytes decrypt(const Bytes& ciphertext) const;

private:
    Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

}  // namespace qk::test
