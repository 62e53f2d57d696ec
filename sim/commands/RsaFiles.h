// RSA keys as they lie in their files. A file's size says how long its key is; the functions refuse a file
// of any other size.
#pragma once

#include "sim/commands/Access.h"
#include "sim/crypto/Rsa.h"

namespace qk::sim {

// Modulus sizes.
constexpr std::size_t kRsa1024 = 128;
constexpr std::size_t kRsa2048 = 256;

RsaPublicKey decodePublicKey(View content);
RsaPrivateKey decodePrivateKey(View content);

/// The key in an EF of the current DF, if it may be used now.
RsaPublicKey rsaPublicKey(Card& card, WORD id);
RsaPrivateKey rsaPrivateKey(Card& card, WORD id);

/// The size of the modulus that both files are made for.
std::size_t modulusSizeOf(const KeyPairFiles& files);

/// The files must be made for the pair's size.
void store(const RsaKeyPair& pair, const KeyPairFiles& files);

}  // namespace qk::sim
