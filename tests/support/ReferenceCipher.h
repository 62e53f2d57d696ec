// libcrypto's symmetric ciphers, for expected values. They run in a context of their own, so that the test
// program stays a host without the legacy provider.
#pragma once

#include "support/Bytes.h"

namespace qk::test {

enum class Padding { none, pkcs5 };

/// The cipher has libcrypto's name, as in "DES-CBC". It takes what it needs from the front of the key and the
/// IV; what libcrypto refuses throws.
Bytes referenceEncrypt(const char* cipher, const Bytes& key, const Bytes& iv, const Bytes& plaintext,
                       Padding padding);

}  // namespace qk::test
