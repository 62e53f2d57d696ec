// Digests and block ciphers.
#pragma once

#include "sim/card/Bytes.h"

namespace qk::sim {

Bytes sha1(View message);
Bytes sm3(View message);

enum class Direction { encrypt, decrypt };

constexpr std::size_t kDesBlockSize = 8;

/// One block under a 16-byte key, as two-key triple DES.
Bytes tripleDes(View key, View block, Direction direction);

/// ISO/IEC 9797-1 MAC algorithm 3 with padding method 2, of whole blocks under a 16-byte key.
Bytes retailMac(View key, View message);

/// The card's ciphers, with the codes by which its SM2 commands name them.
///
/// SM1 and SSF33 are unpublished. In their place runs SM4 under a key that is derived from the cipher's name
/// and the real key: block and key sizes are right, but the output is not that of a real token.
enum class Cipher : BYTE { sm1 = 0, ssf33 = 1, sm4 = 2 };

constexpr std::size_t kBlockSize = 16;

constexpr std::size_t keySizeOf(Cipher cipher)
{
    return cipher == Cipher::sm1 ? 32 : 16;
}

// Both refuse a key of another size, and data that is not one or more whole blocks.
Bytes ecb(Cipher cipher, View key, View data, Direction direction);
Bytes cbc(Cipher cipher, View key, View iv, View data, Direction direction);

}  // namespace qk::sim
