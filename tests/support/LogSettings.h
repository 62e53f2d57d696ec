// The log's settings file, and the files that it leads to.
#pragma once

#include "support/Process.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace qk::test {

inline std::string contentOf(const std::filesystem::path& file)
{
    std::ostringstream content;
    content << std::ifstream{file, std::ios::binary}.rdbuf();
    return content.str();
}

/// The text with "[T]" for each well-formed time stamp and "IDS" for the ids of any thread.
inline std::string generalised(const std::string& text)
{
    static const std::regex stamp{R"(\[20\d\d-[1-9]\d?-[1-9]\d? \d\d:\d\d:\d\d:\d\d\d\])"};
    static const std::regex ids{R"(Proc id\(\d+\) Thr id\(\d+\))"};
    return std::regex_replace(std::regex_replace(text, stamp, "[T]"), ids, "IDS");
}

/// Where the library keeps its default log folder and its note file.
inline std::filesystem::path stateFolder()
{
    return kOnWindows ? "c:\\" : testFolder() / "home/.local/state/vantorel";
}

/// Replaces mnlog.dat for as long as it lives. Unless the lines name a folder, logs go to an empty folder().
class Settings {
public:
    explicit Settings(const std::string& lines)
    {
        remove_all(folder());
        std::ofstream{file(), std::ios::binary} << "[mnlogconfig]\n"
                                                << lines << "\noutputpath=" << folder().string();
    }

    ~Settings() { std::ofstream{file(), std::ios::binary} << saved_; }

    static std::filesystem::path file() { return systemFolder() / "mnlog.dat"; }
    static std::filesystem::path folder() { return testFolder() / "configured"; }

    /// The one file in folder().
    static std::filesystem::path log()
    {
        const std::filesystem::directory_iterator first{folder()};
        return first->path();
    }

    /// What that file holds behind its settings line, generalised.
    static std::string written()
    {
        const std::string text = contentOf(log());
        return generalised(text.substr(text.find('\n') + 1));
    }

private:
    std::string saved_ = contentOf(file());
};

}  // namespace qk::test
