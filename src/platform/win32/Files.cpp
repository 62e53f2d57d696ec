#include "platform/Files.h"

#include "platform/win32/Handles.h"

#include <array>

namespace qk::platform {
namespace {

struct ValueBuffer : std::array<char, kMaxIniValueLength + 1> {
    ~ValueBuffer() { SecureZeroMemory(data(), size()); }
};

}  // namespace

std::string systemFolder()
{
    return askForPath(GetSystemDirectoryA);
}

std::string currentFolder()
{
    return askForPath([](char* path, DWORD size) { return GetCurrentDirectoryA(size, path); });
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return {};
    // The second byte of a Chinese character may look like a backslash.
    std::string path{folder};
    if (*CharPrevA(path.c_str(), path.c_str() + path.size()) != kPathSeparator)
        path += kPathSeparator;
    return path.append(name);
}

bool fileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> iniValue(const std::string& path, const char* section, const char* key)
{
    // Without a file name, Windows would read its own settings.
    if (path.empty())
        return std::nullopt;

    constexpr const char* kMissing = "no value has a\nline end";
    ValueBuffer buffer{};
    const DWORD length =
        GetPrivateProfileStringA(section, key, kMissing, buffer.data(), buffer.size(), path.c_str());
    const std::string_view value{buffer.data(), length};
    if (value == kMissing)
        return std::nullopt;
    return std::optional<std::string>{value};
}

}  // namespace qk::platform
