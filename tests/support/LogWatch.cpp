#include "support/LogWatch.h"

#include "support/Process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qk::test {

LogWatch::LogWatch()
{
    const std::string mark = '_' + std::to_string(processId()) + '_';
    for (const auto& entry : std::filesystem::directory_iterator{testFolder() / "log"}) {
        const bool ours = entry.path().filename().string().find(mark) != std::string::npos;
        if (ours && (file_.empty() || entry.last_write_time() > last_write_time(file_)))
            file_ = entry.path();
    }
    if (file_.empty())
        throw std::runtime_error{"this process has no log file"};
    resize_file(file_, 0);
}

std::string LogWatch::text() const
{
    std::ostringstream content;
    content << std::ifstream{file_, std::ios::binary}.rdbuf();
    return content.str();
}

std::vector<std::string> LogWatch::lines() const
{
    std::vector<std::string> found;
    std::istringstream content{text()};
    for (std::string line; std::getline(content, line);) {
        if (line.ends_with('\r'))
            line.pop_back();
        if (line.starts_with('['))
            line.erase(0, line.find("] ") + 2);
        if (const auto ids = line.find("Proc id("); ids != std::string::npos) {
            const auto end = line.find(')', line.find("Thr id(", ids)) + 1;
            line.erase(ids, end - ids + (ids == 0 ? 1 : 0));
        }
        if (!line.empty())
            found.push_back(line);
    }
    return found;
}

std::vector<std::string> LogWatch::linesOf(const std::string& function) const
{
    const std::string prefix = function + ' ';
    std::vector<std::string> messages;
    for (const std::string& line : lines()) {
        if (line.starts_with(prefix) && line != prefix + "entry" && line != prefix + "exit")
            messages.push_back(line.substr(prefix.size()));
    }
    return messages;
}

}  // namespace qk::test
