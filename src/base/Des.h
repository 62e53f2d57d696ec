#pragma once

#include "base/Bytes.h"

namespace qk {

constexpr std::size_t kDesBlockSize = 8;
using DesBlock = Secret<kDesBlockSize>;

/// ECB over whole blocks, with single DES or, for a key of 16 or 24 bytes, triple DES. The output, which may
/// be the input, is as long as the input. Any other length or direction gives QK_ERR_ARGUMENT_RANGE.
DWORD QK_DesEcb(ByteView input, ByteView key, DWORD direction, BYTE* output) noexcept;

/// One block through QK_DesEcb.
DesBlock desBlock(ByteView block, ByteView key, DWORD direction = ENCRYPT_MODE);

}  // namespace qk
