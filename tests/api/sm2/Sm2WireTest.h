// What the SM2 functions say to the card, and the pieces that their sequences share.
#pragma once

#include "api/sm2/Records.h"
#include "support/scripted/WireTest.h"

namespace qk::test {

static_assert(kUnused == kUnwritten);

inline const Bytes kPoint = join({Bytes{0x04}, pattern(64, 0x10)});
inline const Bytes kPrivateKey = pattern(32, 0x50);
inline const Bytes kDigest = pattern(32, 0x70);
inline const Bytes kSignature = pattern(64, 0x90);
inline const Bytes kPlaintext = pattern(20, 0xD0);
inline const Bytes kCiphertext = join({kPoint, pattern(20 + 32, 0x60)});

inline const Exchanges kSelectContainerDf = {{"00A4 0000 02 6F04"}};

/// A successful reply with that data.
inline std::string giving(const Bytes& data)
{
    return toHex(data) + "9000";
}

/// A successful reply that lacks the last byte.
inline std::string givingShort(const Bytes& data)
{
    return giving(slice(data, 0, data.size() - 1));
}

/// A ciphertext record whose length field is out of range.
inline Bytes ciphertextClaiming(DWORD length)
{
    return join({unused(448), littleEndian(length)});
}

}  // namespace qk::test
