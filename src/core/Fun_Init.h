// Start-up and shutdown. Both run under the loader's lock.
#pragma once

#include <qk/types.h>

namespace qk {

/// Starts the log and binds the transport library; QK_ERR_TRANSPORT_LOAD when it is missing or incomplete.
DWORD Function_Init() noexcept;

/// Unloads the transport library, if start-up got that far.
void Function_Finalize() noexcept;

}  // namespace qk
