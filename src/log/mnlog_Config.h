#pragma once

#include <qk/types.h>

#include <string>
#include <string_view>

namespace qk {

// The bits of the extra detail.
constexpr DWORD kLogIds = 0x1;
constexpr DWORD kLogSourceLines = 0x2;

/// The log's settings, from mnlog.dat in the system folder. They never change.
class mnlog_Config {
public:
    /// Reads the settings, creates a new log file and writes the settings as its first line.
    mnlog_Config();

    DWORD GetLevelFilter() const noexcept { return levelFilter_; }
    DWORD GetOutputMethod() const noexcept { return outputMethod_; }
    DWORD GetExdetail() const noexcept { return exdetail_; }

    /// The path of the log file; empty when none could be made.
    const std::string& GetOutputPath() const noexcept { return outputPath_; }

private:
    static std::string NormalizeOutputPath(const std::string& folder);
    bool OpenLogFile(const std::string& configuredFolder);
    bool createIn(const std::string& folder, const std::string& name, std::string_view probe = {});
    void LogSettings() const noexcept;

    DWORD levelFilter_ = 0;
    DWORD outputMethod_ = 0;
    DWORD exdetail_ = 0;
    std::string outputPath_;
};

}  // namespace qk
