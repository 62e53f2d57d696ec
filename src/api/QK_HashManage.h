#pragma once

#include "base/Bytes.h"

namespace qk {

/// The digest length of a hash id; an unknown id is an invalid argument.
DWORD QK_HashAlgToLen(DWORD hashId);

}  // namespace qk
