// What SM2 needs of its curve and libcrypto's key objects do not offer: keys as bytes, Z and key exchange.
#pragma once

#include "sim/card/Bytes.h"

namespace qk::sim {

/// The size of a private key, a coordinate, a digest, Z, r and s.
constexpr std::size_t kSm2Size = 32;

/// A point is this byte, x and y.
constexpr BYTE kUncompressed = 0x04;
constexpr std::size_t kPointSize = 1 + 2 * kSm2Size;

Bytes generateSm2Key();

/// Refuses a private key that is out of range.
Bytes sm2PointOf(View privateKey);

/// Refuses anything but a point of the curve.
void checkSm2Point(View point);

Bytes sm2Z(View point, View userId);

/// One side's view of a key exchange by GB/T 32918.3.
struct Sm2Exchange {
    bool initiator;
    View ownKey;
    View ownTemporaryKey;
    View ownZ;
    View peerPoint;
    View peerTemporaryPoint;
    View peerZ;
};

/// The agreed key, of at most 32 bytes.
Bytes sm2Agree(const Sm2Exchange& exchange, std::size_t keySize);

}  // namespace qk::sim
