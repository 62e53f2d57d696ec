// What the system knows about the caller and the time.
#pragma once

#include <qk/types.h>

namespace qk::platform {

DWORD processId() noexcept;
DWORD threadId() noexcept;

/// Whether a process of that id may still run: also when it cannot be asked, or has ended but is not yet
/// gone.
bool mayBeRunning(DWORD processId) noexcept;

/// The calling thread's last-error value; on Linux, errno.
DWORD lastError() noexcept;
void setLastError(DWORD value) noexcept;

SYSTEMTIME localTime() noexcept;

/// Sends a text to the debugger. On Linux that is standard error when $QK_DEBUG is set, a line a text.
void writeToDebugger(const char* text) noexcept;

}  // namespace qk::platform
