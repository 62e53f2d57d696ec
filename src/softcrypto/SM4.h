// The block cipher SM4 of GB/T 32907.
#pragma once

#include <qk/types.h>

#include <cstddef>
#include <span>

namespace qk {

constexpr std::size_t kSm4BlockSize = 16;

// Both drivers give ERROR_INVALID_PARAMETER, and write nothing, for a null pointer, a key that is not 16
// bytes, no input or more than outputLength can count, a direction other than ENCRYPT_MODE and DECRYPT_MODE,
// or a partial block to decrypt. The output, which may be the input, receives outputLength bytes: the
// input's length, rounded up to whole blocks.

/// A partial last block is filled with zero bytes.
DWORD QK_SoftSM4EcbCrypt(std::span<const BYTE> key, std::span<const BYTE> input, DWORD direction,
                         BYTE* output, DWORD& outputLength) noexcept;

/// A partial last block is filled with the number of missing bytes. Every call starts from its IV.
DWORD QK_SoftSM4CbcCrypt(std::span<const BYTE> key, std::span<const BYTE, kSm4BlockSize> iv,
                         std::span<const BYTE> input, DWORD direction, BYTE* output,
                         DWORD& outputLength) noexcept;

}  // namespace qk
