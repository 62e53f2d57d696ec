// A token with something of everything on it, and data that suits it.
#pragma once

#include "sim/card/Card.h"
#include "support/Bytes.h"

#include <qk/qk.h>

namespace qk::test {

/// Both PINs are the default PIN of the settings, which some functions present by themselves.
constexpr const char* kPin = "123456";
constexpr const char* kProvider = "Provider";
constexpr const char* kPassword = "password";
constexpr QK_FORMATINFO kFormat{"Label", kPin, 6, kPin, 6, 0};

struct Samples {
    /// Formats the blank token behind the handle, and gives it the user files 0 and 1 and, in this order, the
    /// containers "rsa1024", "rsa2048", "sm2" and "empty".
    explicit Samples(HANDLE hCard);

    Bytes certificate;  ///< of the 1024-bit sample key
    Bytes pkcs12;
    Bytes sessionKey = pattern(16);
    Bytes rsaKeyUnderSsf33;
    Bytes rsaKeyUnderSm1;
    mn_SM2_pub_st sm2Key{};  ///< the signature key of the container "sm2"
    mn_SM2_Pub_Crypto_st sm2Ciphertext{};
    sim::Card card;  ///< with the user PIN presented and the container directory selected
};

}  // namespace qk::test
