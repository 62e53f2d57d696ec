// Protects memory so that only processes of the same logon can read it again.
#pragma once

#include <qk/types.h>

#include <cstddef>
#include <span>

namespace qk::platform {

constexpr std::size_t kProtectedBlockSize = 192;

/// How many bytes at the front of a block are kept. The rest is room for the protection's own data, and
/// is zero after unprotecting.
constexpr std::size_t kProtectedPayloadSize = 128;

// Both work in place and say whether they succeeded; a failure leaves the block all zero. They use libcrypto,
// in whatever context the caller has made current.
bool protectForLogon(std::span<BYTE, kProtectedBlockSize> block) noexcept;
bool unprotectForLogon(std::span<BYTE, kProtectedBlockSize> block) noexcept;

}  // namespace qk::platform
