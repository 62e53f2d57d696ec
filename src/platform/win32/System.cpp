#include "platform/System.h"

namespace qk::platform {

DWORD processId() noexcept
{
    return GetCurrentProcessId();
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
