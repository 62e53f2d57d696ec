/*
 * Thin wrappers over Win32 calls for process and thread ids, the last error, local time and debug
 * output.
 */
#include "platform/System.h"

namespace qk::platform {

DWORD processId() noexcept
{
    return GetCurrentProcessId();
}

bool mayBeRunning(DWORD processId) noexcept
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    // Windows gives ERROR_INVALID_PARAMETER for an id that names no process. After another
    // failure, such as denied access, the process may still exist.
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool isRunning = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return isRunning;
}

DWORD threadId() noexcept
{
    return GetCurrentThreadId();
}

DWORD lastError() noexcept
{
    return GetLastError();
}

void setLastError(DWORD value) noexcept
{
    SetLastError(value);
}

SYSTEMTIME localTime() noexcept
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

void writeToDebugger(const char* text) noexcept
{
    OutputDebugStringA(text);
}

}  // namespace qk::platform
