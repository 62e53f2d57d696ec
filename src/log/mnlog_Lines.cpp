#include "log/mnlog_Lines.h"

#include "log/mnlog_Output.h"
#include "platform/System.h"

#include <algorithm>
#include <cstring>

namespace qk {
namespace {

constexpr std::size_t kMaxSourcePathLength = 256;
constexpr std::size_t kMaxPrefixLength = 255;
constexpr std::size_t kMaxFunctionLineLength = 255;
constexpr std::size_t kMaxDumpHeaderLength = 259;
constexpr std::size_t kDumpRowBytes = 64;
constexpr std::size_t kMaxDumpRowLength = 191;

/// The ids, the caller's text, the mark of a text that was cut, and a terminator.
constexpr std::size_t kMessageSize = 3640;
constexpr char kTooLongMark[] = "log text too long!!!";

/// The cross-built DLL has slashes in its source paths too.
std::string_view fileNameIn(const char* path) noexcept
{
    if (!path)
        return "(null)";
    const std::string_view shown{path, strnlen(path, kMaxSourcePathLength)};
    return shown.substr(shown.find_last_of("/\\") + 1);
}

}  // namespace

void mnlog_Lines::writeTrace(const TraceContext& context, const char* format,
                             std::span<const TraceArg> arguments) noexcept
{
    startLine();
    if (shows(kLogSourceLines))
        g_mnlogLine.format("%s %s line:%03d ", {fileNameIn(context.file), context.function, context.line});
    else
        g_mnlogLine.format("%s ", {context.function});
    g_mnlogLine.cutTo(kMaxPrefixLength);

    const std::size_t textLimit = g_mnlogLine.size() + kMessageSize - sizeof kTooLongMark;
    if (shows(kLogIds))
        appendIds();
    if (!g_mnlogLine.format(textLimit - g_mnlogLine.size(), format, arguments))
        g_mnlogLine.append(kTooLongMark);
    g_mnlogLine.append(kLogLineEnd);
    write();
}

void mnlog_Lines::writeFunctionEvent(const char* function, const char* event) noexcept
{
    startLine();
    if (shows(kLogIds)) {
        appendIds();
        g_mnlogLine.append(" ");
    }
    g_mnlogLine.format("%s %s", {function, event});
    g_mnlogLine.cutTo(kMaxFunctionLineLength);
    writeWithLineEndForFile();
}

void mnlog_Lines::writeDump(const char* label, std::span<const BYTE> buffer) noexcept
{
    startLine();
    if (shows(kLogIds))
        appendIds();
    g_mnlogLine.format(shows(kLogIds) ? " BUFFER %s\r\n" : " Buffer %s\r\n", {label});
    g_mnlogLine.cutTo(kMaxDumpHeaderLength);
    write();

    while (!buffer.empty()) {
        const auto row = buffer.first(std::min(buffer.size(), kDumpRowBytes));
        g_mnlogLine.clear();
        for (const BYTE byte : row)
            g_mnlogLine.format("%02x ", {byte});
        g_mnlogLine.cutTo(kMaxDumpRowLength);
        writeWithLineEndForFile();
        buffer = buffer.subspan(row.size());
    }

    g_mnlogLine.clear();
    g_mnlogLine.append("End Buffer.\r\n");
    write();
}

void mnlog_Lines::startLine() noexcept
{
    const SYSTEMTIME now = platform::localTime();
    g_mnlogLine.clear();
    g_mnlogLine.format("[%d-%d-%d %02d:%02d:%02d:%03d] ", {now.wYear, now.wMonth, now.wDay, now.wHour,
                                                           now.wMinute, now.wSecond, now.wMilliseconds});
}

void mnlog_Lines::appendIds() noexcept
{
    // On Linux the process id costs a system call. Only a fork changes it, and the thread id with it.
    if (const DWORD thread = platform::threadId(); thread != lastThread_) {
        lastThread_ = thread;
        process_ = platform::processId();
    }
    g_mnlogLine.format("Proc id(%d) Thr id(%d)", {process_, lastThread_});
}

void mnlog_Lines::write(DWORD allowedMethods) const noexcept
{
    mnlog_WriteOut(config_.GetOutputMethod() & allowedMethods, config_.GetOutputPath(), g_mnlogLine.c_str());
}

/// The debugger gets the line without its end. The file gets both as one text, so that a full file never
/// starts again between the two.
void mnlog_Lines::writeWithLineEndForFile() noexcept
{
    write(kLogToDebugger);
    g_mnlogLine.append(kLogLineEnd);
    write(kLogToFile);
}

}  // namespace qk
