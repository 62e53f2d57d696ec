#pragma once

#include <qk/types.h>

namespace qk {

/// The exchange of ZOR_SelMF, without its trace lines.
void QK_PinSelMF(HANDLE device);

}  // namespace qk
