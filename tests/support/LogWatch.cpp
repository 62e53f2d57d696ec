#include "support/LogWatch.h"

#include "support/Process.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qk::test {

namespace {

/// Every library that this process has loaded, a copy or the library itself, writes files of its own.
std::vector<std::filesystem::path> logFilesOfThisProcess()
{
    const std::string mark = '_' + std::to_string(processId()) + '_';
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator{testFolder() / "log"}) {
        if (entry.path().filename().string().find(mark) != std::string::npos)
            files.push_back(entry.path());
    }
    return files;
}

}  // namespace

/// The newest file is emptied. Two files may have been written within one tick of the file system's clock,
/// though, so what the others gain from now on counts too.
LogWatch::LogWatch()
{
    std::filesystem::path newest;
    for (const std::filesystem::path& file : logFilesOfThisProcess()) {
        if (newest.empty() || last_write_time(file) > last_write_time(newest))
            newest = file;
        seen_[file] = file_size(file);
    }
    if (newest.empty())
        throw std::runtime_error{"this process has no log file"};
    resize_file(newest, 0);
    seen_[newest] = 0;
}

std::string LogWatch::text() const
{
    std::string content;
    for (const std::filesystem::path& file : logFilesOfThisProcess()) {
        const auto seen = seen_.find(file);
        const std::uintmax_t from = seen == seen_.end() || seen->second > file_size(file) ? 0 : seen->second;
        std::ifstream stream{file, std::ios::binary};
        stream.seekg(static_cast<std::streamoff>(from));
        content.append(std::istreambuf_iterator<char>{stream}, {});
    }
    return content;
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
