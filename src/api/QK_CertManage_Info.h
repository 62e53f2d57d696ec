// What the functions that decode a certificate have in common.
#pragma once

#include "platform/Certificate.h"

namespace qk {

/// Whether a caller's certificate or PKCS #12 data is there, and of a length that is decoded.
constexpr bool isAcceptedForDecoding(const BYTE* data, DWORD length) noexcept
{
    constexpr DWORD kLargest = 8192;
    return data && length != 0 && length <= kLargest;
}

/// The key specification that the certificate's key usage calls for; none without that extension.
std::optional<DWORD> QK_GetCertKeySpec(const platform::Certificate& certificate) noexcept;

}  // namespace qk
