#include "platform/System.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

namespace qk::platform {

DWORD processId() noexcept
{
    return static_cast<DWORD>(getpid());
}

bool mayBeRunning(DWORD processId) noexcept
{
    // An id that no pid_t can hold would name a group of processes, or all of them.
    if (processId == 0 || processId > static_cast<DWORD>(std::numeric_limits<pid_t>::max()))
        return false;
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

DWORD threadId() noexcept
{
    // A trace line needs the id five times, and gettid is a system call each time. The id of a thread's
    // processor clock costs none, and the kernel defines it as the inverted thread id above three flag bits.
    constexpr int kFlagBits = 3;
    clockid_t clock = 0;
    pthread_getcpuclockid(pthread_self(), &clock);
    return static_cast<DWORD>(~clock >> kFlagBits);
}

DWORD lastError() noexcept
{
    return static_cast<DWORD>(errno);
}

void setLastError(DWORD value) noexcept
{
    errno = static_cast<int>(value);
}

SYSTEMTIME localTime() noexcept
{
    constexpr int kFirstYear = 1900;
    constexpr long kNanosecondsPerMillisecond = 1'000'000;

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local = {};
    localtime_r(&now.tv_sec, &local);
    return {.wYear = static_cast<WORD>(kFirstYear + local.tm_year),
            .wMonth = static_cast<WORD>(1 + local.tm_mon),
            .wDayOfWeek = static_cast<WORD>(local.tm_wday),
            .wDay = static_cast<WORD>(local.tm_mday),
            .wHour = static_cast<WORD>(local.tm_hour),
            .wMinute = static_cast<WORD>(local.tm_min),
            .wSecond = static_cast<WORD>(local.tm_sec),
            .wMilliseconds = static_cast<WORD>(now.tv_nsec / kNanosecondsPerMillisecond)};
}

void writeToDebugger(const char* text) noexcept
{
    static const bool wanted = secure_getenv("QK_DEBUG") != nullptr;
    if (wanted)
        dprintf(STDERR_FILENO, "%s%s", text, std::string_view{text}.ends_with('\n') ? "" : "\n");
}

}  // namespace qk::platform
