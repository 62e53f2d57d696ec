// The RSA padding rules, for the card's keys and the caller's alike. k is the modulus length.
#pragma once

#include "base/Bytes.h"
#include "core/ApiCall.h"

namespace qk {

constexpr NamedValue kPadModes[] = {{RSA_ZERO_PADDING, "RSA_ZERO_PADDING"},
                                    {RSA_PKCS1_PADDING, "RSA_PKCS1_PADDING"},
                                    {RSA_NO_PADDING, "RSA_NO_PADDING"}};

/// The block types 1 and 2 of PKCS #1.
enum class RsaBlock { signature, encryption };

// The input lengths that suit some key: that of data which is yet to be padded, and that of a whole block.
bool isDataLength(DWORD length) noexcept;
bool isBlockLength(DWORD length) noexcept;

/// QK_ERR_DATA_LENGTH when that many bytes cannot be padded to k.
void requirePaddable(DWORD padMode, std::size_t length, std::size_t k);

// Both fail with QK_ERR_CRYPT_FAILED.
SecretBytes addPadding(RsaBlock type, DWORD padMode, ByteView data, std::size_t k);
SecretBytes removePadding(RsaBlock type, DWORD padMode, ByteView block);

}  // namespace qk
