#pragma once

#include <qk/types.h>

namespace qk {

/// The exchange of ZOR_GetTimepiece, without its trace lines.
void QK_ReadTimepiece(HANDLE device, SYSTEMTIME& time);

}  // namespace qk
