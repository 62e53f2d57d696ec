// The log's entry points: the lock, the filters and the name stack.
#include "log/mnlog.h"

#include "log/mnlog_Lines.h"
#include "log/mnlog_Output.h"
#include "platform/CriticalSection.h"
#include "platform/LogFiles.h"
#include "platform/NamedMutex.h"
#include "platform/System.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace qk {
namespace {

constexpr std::chrono::milliseconds kLockWait{3000};
constexpr DWORD kNoThread = 0;

class mnlog_LastErrorKeeper {
public:
    mnlog_LastErrorKeeper() noexcept = default;
    ~mnlog_LastErrorKeeper() { platform::setLastError(value_); }
    mnlog_LastErrorKeeper(const mnlog_LastErrorKeeper&) = delete;
    mnlog_LastErrorKeeper& operator=(const mnlog_LastErrorKeeper&) = delete;

private:
    DWORD value_ = platform::lastError();
};

/// On Linux a host's exit handlers can call the library after its static objects have ended.
constinit std::atomic<bool> g_logEnded = false;

struct Log {
    ~Log() { g_logEnded = true; }

    bool passes(MNLOG_LEVEL level) const noexcept
    {
        return (config.GetLevelFilter() & static_cast<DWORD>(level)) != 0;
    }

    /// Shared by all threads: an exit line names the function that the process entered last.
    std::vector<const char*> g_mnlogNameStack;
    platform::NamedMutex mutex{"mnlogmutex" + std::to_string(platform::processId()),
                               platform::NamedMutex::Security::standard};
    const mnlog_Config config;
    mnlog_Lines lines{config};

    /// The thread whose mnlog_SetContext holds the lock. For every other thread, the context has failed.
    std::atomic<DWORD> contextThread = kNoThread;
    TraceContext context = {};

    /// Threads tend to give up together, and under Wine their notes would overwrite each other.
    platform::CriticalSection noteLock;
};

/// The log, made on first use; null when it writes nowhere.
Log* activeLog() noexcept
{
    if (g_logEnded)
        return nullptr;
    try {
        static Log log;
        return log.config.GetOutputMethod() & (kLogToDebugger | kLogToFile) ? &log : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool mnlog_Lock(Log& log) noexcept
{
    if (log.mutex.tryLockFor(kLockWait))
        return true;

    constexpr const char* kFailure = "enter mutex failed";
    LogText note;
    note.format("%serror:%d%s", {kFailure, platform::lastError(), kLogLineEnd});
    platform::writeToDebugger(kFailure);
    const std::scoped_lock lock{log.noteLock};
    platform::appendToNoteFile(note.c_str());
    return false;
}

void mnlog_Unlock(Log& log) noexcept
{
    log.mutex.unlock();
}

/// Runs `work(log)` under the log lock, unless the log writes nowhere.
DWORD withLockedLog(auto&& work) noexcept
{
    const mnlog_LastErrorKeeper keeper;
    Log* log = activeLog();
    if (!log)
        return 0;
    if (!mnlog_Lock(*log))
        return kLogLockFailed;
    work(*log);
    mnlog_Unlock(*log);
    return 0;
}

}  // namespace

void mnlog_Start() noexcept
{
    const mnlog_LastErrorKeeper keeper;
    activeLog();
}

bool mnlog_IsEnabled(MNLOG_LEVEL level) noexcept
{
    const mnlog_LastErrorKeeper keeper;
    const Log* log = activeLog();
    return log && log->passes(level);
}

void mnlog_SetContext(const char* file, const char* function, int line) noexcept
{
    const mnlog_LastErrorKeeper keeper;
    Log* log = activeLog();
    if (!log || !mnlog_Lock(*log))
        return;
    log->context = {file, function, line};
    log->contextThread = platform::threadId();
}

DWORD mnlog_Trace(MNLOG_LEVEL level, const char* format, std::span<const TraceArg> arguments) noexcept
{
    const mnlog_LastErrorKeeper keeper;
    Log* log = activeLog();
    if (!log)
        return 0;
    if (log->contextThread != platform::threadId())
        return kLogLockFailed;

    if (log->passes(level))
        log->lines.writeTrace(log->context, format, arguments);
    log->contextThread = kNoThread;
    mnlog_Unlock(*log);
    return 0;
}

DWORD mnlog_TraceBuffer(MNLOG_LEVEL level, const char* label, std::span<const BYTE> buffer) noexcept
{
    return withLockedLog([&](Log& log) {
        if (buffer.data() && !buffer.empty() && log.passes(level))
            log.lines.writeDump(label, buffer);
    });
}

mnlog_FuncTracer::mnlog_FuncTracer(const char* function) noexcept
{
    withLockedLog([&](Log& log) {
        try {
            log.g_mnlogNameStack.push_back(function);
            log.lines.writeFunctionEvent(function, "entry");
        } catch (const std::bad_alloc&) {
            // The line is lost, as it is without the lock.
        }
    });
}

mnlog_FuncTracer::~mnlog_FuncTracer()
{
    withLockedLog([](Log& log) {
        if (log.g_mnlogNameStack.empty())
            return;
        log.lines.writeFunctionEvent(log.g_mnlogNameStack.back(), "exit");
        log.g_mnlogNameStack.pop_back();
    });
}

}  // namespace qk
