// Folders, paths and settings files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qk::platform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

/// The system folder, without a trailing separator; empty when it is unknown.
std::string systemFolder();

/// The current folder of the process; empty when it is unknown.
std::string currentFolder();

/// The folder, a separator unless it ends in one, and the name. An unknown (empty) folder gives an empty
/// path, which names no file.
std::string joinPath(std::string_view folder, std::string_view name);

bool fileExists(const std::string& path);

constexpr std::size_t kMaxIniValueLength = 258;

/// A value of an INI file, cut to kMaxIniValueLength; none when the file, section or key is missing.
/// The value may be a secret: no copy of it stays in memory that this function releases.
std::optional<std::string> iniValue(const std::string& path, const char* section, const char* key);

}  // namespace qk::platform
