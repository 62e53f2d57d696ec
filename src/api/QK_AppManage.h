// The application tags in QK_EF_HWAPP.
#pragma once

#include "CosAPI/FileTree.h"

#include <qk/token.h>

#include <array>
#include <string_view>

namespace qk {

using ApplicationTagFile = std::array<BYTE, QK_EF_HWAPP.size>;

struct ApplicationTag {
    std::size_t offset;
    std::string_view text;
    DWORD flag;
};

/// The one that format writes.
constexpr ApplicationTag kOwnApplicationTag{0, "PSCZ", QK_HWAPP_TAG0};
constexpr ApplicationTag kOtherApplicationTag{16, "CSNM", QK_HWAPP_TAG16};

}  // namespace qk
