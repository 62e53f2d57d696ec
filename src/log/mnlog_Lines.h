#pragma once

#include "log/LogText.h"
#include "log/mnlog_Config.h"

namespace qk {

/// Where a trace statement stands.
struct TraceContext {
    const char* file;
    const char* function;
    int line;
};

/// Lays out and writes each kind of line. Only the holder of the log lock may use it.
class mnlog_Lines {
public:
    explicit mnlog_Lines(const mnlog_Config& config) noexcept : config_{config} {}

    void writeTrace(const TraceContext& context, const char* format,
                    std::span<const TraceArg> arguments) noexcept;

    /// The event is "entry" or "exit".
    void writeFunctionEvent(const char* function, const char* event) noexcept;

    void writeDump(const char* label, std::span<const BYTE> buffer) noexcept;

private:
    bool shows(DWORD detail) const noexcept { return (config_.GetExdetail() & detail) != 0; }
    void startLine() noexcept;
    void appendIds() noexcept;
    void write(DWORD allowedMethods = ~DWORD{0}) const noexcept;
    void writeWithLineEndForFile() noexcept;

    const mnlog_Config& config_;
    LogText g_mnlogLine;
    DWORD lastThread_ = 0;
    DWORD process_ = 0;
};

}  // namespace qk
