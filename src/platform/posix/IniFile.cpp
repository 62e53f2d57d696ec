// INI files as Windows reads them, so that one settings file serves both systems.
#include "platform/Files.h"
#include "platform/posix/Descriptor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qk::platform {
namespace {

constexpr off_t kMaxFileSize = 0x100000;
constexpr std::string_view kBlanks = " \t\r";

/// The content of a file, read without a stream's buffer and wiped when it ends.
class FileText {
public:
    explicit FileText(const std::string& path)
    {
        const Descriptor file{path.c_str(), O_RDONLY | O_NONBLOCK};
        const struct stat status = file.status();
        if (!S_ISREG(status.st_mode) || status.st_size == 0)
            return;
        characters_.resize(std::min(status.st_size, kMaxFileSize));
        characters_.resize(std::max<ssize_t>(read(file.get(), characters_.data(), characters_.size()), 0));
    }

    ~FileText()
    {
        if (!characters_.empty())
            explicit_bzero(characters_.data(), characters_.size());
    }

    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    std::string_view view() const noexcept { return {characters_.data(), characters_.size()}; }

private:
    std::vector<char> characters_;
};

std::string_view trimmed(std::string_view text) noexcept
{
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

std::string_view unquoted(std::string_view text) noexcept
{
    const bool quoted =
        text.size() >= 2 && text.front() == text.back() && (text[0] == '"' || text[0] == '\'');
    return quoted ? text.substr(1, text.size() - 2) : text;
}

/// Takes the text before the next separator, and that separator, off the front.
std::string_view takeUpTo(char separator, std::string_view& text) noexcept
{
    const std::string_view taken = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return trimmed(taken);
}

/// Ignores the case of ASCII letters, whatever locale the host has chosen.
bool isSameName(std::string_view left, std::string_view right) noexcept
{
    const auto lower = [](char letter) {
        return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter;
    };
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [&](char first, char second) { return lower(first) == lower(second); });
}

}  // namespace

std::optional<std::string> iniValue(const std::string& path, const char* section, const char* key)
{
    const FileText file{path};
    bool inSection = false;
    for (std::string_view rest = file.view(); !rest.empty();) {
        std::string_view line = takeUpTo('\n', rest);
        if (line.starts_with('[')) {
            line.remove_prefix(1);
            inSection = isSameName(takeUpTo(']', line), section);
        } else if (inSection && line.find('=') != line.npos && isSameName(takeUpTo('=', line), key)) {
            return std::optional<std::string>{unquoted(trimmed(line)).substr(0, kMaxIniValueLength)};
        }
    }
    return std::nullopt;
}

}  // namespace qk::platform
