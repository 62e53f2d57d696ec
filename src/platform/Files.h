// Folders, paths and settings files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qk::platform {

/// The system folder, without a trailing separator; empty when it is unknown.
std::string systemFolder();

/// The folder, a separator unless it ends in one, and the name.
std::string joinPath(std::string_view folder, std::string_view name);

bool fileExists(const std::string& path);

/// A value of an INI file, at most 258 characters of it; none when the file, section or key is missing.
/// The value may be a secret: no copy of it stays in memory that this function releases.
std::optional<std::string> iniValue(const std::string& path, const char* section, const char* key);

}  // namespace qk::platform
