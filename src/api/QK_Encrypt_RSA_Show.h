// The commands of display signing. They write no trace lines.
#pragma once

#include "base/Bytes.h"

namespace qk {

constexpr std::size_t kLongestSingleShow = 255;

/// Sends data of any length to the display, in as many blocks as it takes.
void showInBlocks(HANDLE device, ByteView data);

/// Asks once for the signature of what the display shows; QK_ERR_SIGN_PENDING until the holder answers.
SecretBytes QK_GetDisplaySignature(HANDLE device, DWORD privateKeyId);

/// Shows up to kLongestSingleShow bytes, or none, and then asks once.
SecretBytes QK_ShowAndSign(HANDLE device, DWORD privateKeyId, ByteView data);

}  // namespace qk
