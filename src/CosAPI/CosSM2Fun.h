// The SM2 import commands that the API also sends itself, without trace lines.
#pragma once

#include "CosAPI/Exchange.h"

namespace qk {

/// The first byte of a point whose x and y follow in full.
constexpr BYTE kPointForm[] = {0x04};

constexpr std::size_t kLargestSm2Data = 251;
constexpr std::size_t kLargestKeyPairBlock = 119;
constexpr std::size_t kLargestSessionKeyBlock = 121;

/// Loads a session key of that key type from a ciphertext without its first byte.
Apdu sessionKeyImportCommand(DWORD keyType, DWORD privateKeyId, ByteView ciphertext);

/// Imports an enciphered key pair, whose block comes in one or two pieces, into two existing EFs.
void QK_SM2ImportPair(HANDLE device, DWORD publicKeyId, DWORD privateKeyId, ByteView block,
                      ByteView more = {});

}  // namespace qk
