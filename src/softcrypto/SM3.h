// The hash function SM3 of GB/T 32905.
#pragma once

#include <qk/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qk {

constexpr std::size_t kSm3DigestSize = 32;

struct QK_SM3_CTX {
    std::array<std::uint32_t, 8> chainingValue;
    std::array<BYTE, 64> block;  ///< message bytes that are not compressed yet
    std::uint64_t totalLength;
};

void QK_SM3Init(QK_SM3_CTX& context) noexcept;
void QK_SM3Update(QK_SM3_CTX& context, std::span<const BYTE> data) noexcept;

/// Finishes the digest and wipes the context.
void QK_SM3Final(std::span<BYTE, kSm3DigestSize> digest, QK_SM3_CTX& context) noexcept;

void QK_SM3Digest(std::span<const BYTE> data, std::span<BYTE, kSm3DigestSize> digest) noexcept;

}  // namespace qk
