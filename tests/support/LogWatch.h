#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qk::test {

/// What the library writes to this process's log from now on.
class LogWatch {
public:
    LogWatch();

    /// As it stands in the file.
    std::string text() const;

    /// The lines without time stamp, ids and line end, as in "QKReset hCard = 0x00000000" or "ZOR_SelMF
    /// entry".
    std::vector<std::string> lines() const;

    /// The messages of one function's trace lines, as in "hCard = 0x00000000".
    std::vector<std::string> linesOf(const std::string& function) const;

private:
    /// The length of each file at the start.
    std::map<std::filesystem::path, std::uintmax_t> seen_;
};

}  // namespace qk::test
