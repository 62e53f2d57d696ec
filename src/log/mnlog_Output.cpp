#include "log/mnlog_Output.h"

#include "platform/LogFiles.h"
#include "platform/System.h"

namespace qk {

bool mnlog_WriteOut(DWORD method, const std::string& path, const char* text) noexcept
{
    constexpr std::uint32_t kFileSizeLimit = 10 * 1024 * 1024;
    if (method & kLogToDebugger)
        platform::writeToDebugger(text);
    return (method & kLogToFile) && !path.empty() && platform::appendToLogFile(path, text, kFileSizeLimit);
}

}  // namespace qk
