// Trace lines, entry and exit lines, and buffer dumps. Nothing here throws or changes the calling thread's
// last-error value, and nothing is formatted unless it will be written.
#pragma once

#include "log/TraceArg.h"

#include <array>
#include <span>

namespace qk {

enum class MNLOG_LEVEL : DWORD { cacheDetail = 1, error = 2, trace = 8 };

/// E_FAIL, which only Windows defines.
constexpr DWORD kLogLockFailed = 0x80004005;

/// Reads the settings and creates the log file. Start-up calls it first; the log then lives until unload.
void mnlog_Start() noexcept;

/// Whether a line of that level would be written anywhere.
bool mnlog_IsEnabled(MNLOG_LEVEL level) noexcept;

/// Starts a line and takes the log lock, which the mnlog_Trace that must follow releases.
void mnlog_SetContext(const char* file, const char* function, int line) noexcept;

/// Completes and writes the line. Returns 0, or kLogLockFailed when this thread could not take the log lock.
DWORD mnlog_Trace(MNLOG_LEVEL level, const char* format, std::span<const TraceArg> arguments) noexcept;

/// Writes a hexadecimal dump. Returns 0, or kLogLockFailed when the log lock could not be taken.
DWORD mnlog_TraceBuffer(MNLOG_LEVEL level, const char* label, std::span<const BYTE> buffer) noexcept;

/// Writes a function's entry line now and its exit line when it ends. The name must outlive the library.
class mnlog_FuncTracer {
public:
    explicit mnlog_FuncTracer(const char* function) noexcept;
    ~mnlog_FuncTracer();
    mnlog_FuncTracer(const mnlog_FuncTracer&) = delete;
    mnlog_FuncTracer& operator=(const mnlog_FuncTracer&) = delete;
};

/// A format, and the line of the statement that it stands in.
struct TraceFormat {
    TraceFormat(const char* format, int sourceLine = __builtin_LINE()) noexcept
        : text{format}, line{sourceLine}
    {}

    const char* text;
    int line;
};

/// The trace statements of one function. It takes its name from the place where it is made, so the lines
/// of lambdas and shared routines that it is handed to carry that name too.
class Tracer {
public:
    explicit Tracer(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE()) noexcept
        : function_{function}, file_{file}
    {}

    template <class... Arguments>
    void traceAt(MNLOG_LEVEL level, TraceFormat format, const Arguments&... arguments) const noexcept
    {
        if (!mnlog_IsEnabled(level))
            return;
        const std::array<TraceArg, sizeof...(Arguments)> values{TraceArg(arguments)...};
        mnlog_SetContext(file_, function_, format.line);
        mnlog_Trace(level, format.text, values);
    }

    template <class... Arguments>
    void trace(TraceFormat format, const Arguments&... arguments) const noexcept
    {
        traceAt(MNLOG_LEVEL::trace, format, arguments...);
    }

    /// For the many lines that show one number twice, in decimal and in hexadecimal.
    void traceNumber(TraceFormat format, DWORD number) const noexcept { trace(format, number, number); }

private:
    const char* function_;
    const char* file_;
};

}  // namespace qk
