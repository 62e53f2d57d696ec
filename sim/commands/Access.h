// How commands reach files and keys, and the rights that they need on the way. Each function refuses the
// command when the thing is missing, of another type, or not allowed.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Card.h"
#include "sim/crypto/Symmetric.h"

namespace qk::sim {

/// A condition XY is met when X <= the security level <= Y, and always before the master file is activated.
void demand(const Card& card, BYTE condition);

/// The value is where the condition stands in an access word. Reading a file is using it, and so is
/// creating or deleting in a directory.
enum class Right { use = 8, change = 0 };

void demand(const Card& card, WORD access, Right right);

bool holdsPrivateKey(const File& file);

enum class KeyHalf { publicKey, privateKey };

/// An EF of the current DF for one half of an RSA or SM2 key pair.
File& keyPairFile(Card& card, WORD id, KeyHalf half, Right right);

/// The two EFs that a command names, the private key's first.
struct KeyPairFiles {
    File& privateFile;
    File& publicFile;
};

/// Takes the two ids with which the data ends, and demands the right to change both files.
KeyPairFiles takeKeyPairFiles(Card& card, Fields& fields);

// Kinds of keys in a key file.
constexpr BYTE kDeviceKey = 0x03;
constexpr BYTE kSsf33EncryptionKey = 0x0E;
constexpr BYTE kSsf33DecryptionKey = 0x0F;
constexpr BYTE kAuthenticationKey = 0x11;
constexpr BYTE kSm1FirstHalf = 0x14;
constexpr BYTE kSm1SecondHalf = 0x15;
constexpr BYTE kPin = 0x8A;
constexpr BYTE kAnyKind = 0x9A;  ///< all that a card with device flag 1 is told

/// A key of one of those kinds in the current DF, or else in the master file, that may be used now.
Key& usableKey(Card& card, BYTE id, std::initializer_list<BYTE> kinds);

/// The cipher's place among the session or EEPROM keys of a card that has that cipher.
Bytes& keySlot(const Card& card, CipherKeys& keys, Cipher cipher);

/// The session key, which must have been loaded.
View sessionKey(Card& card, Cipher cipher);

/// Takes a key of the cipher's size, or one of 16 bytes, which is zero-filled.
void loadSessionKey(Card& card, Cipher cipher, View key);

inline bool hasDeviceFlag(const Card& card)
{
    return card.profile.deviceFlag == 1;
}

/// A result that, on a card with such replies and when its length fits a byte, waits for GET RESPONSE.
Reply deliver(Card& card, Bytes result);

}  // namespace qk::sim
