// The library's places below the user's base folders.
#pragma once

#include <string>
#include <string_view>

namespace qk::platform {

/// The folder that a variable names; empty unless that is an absolute path.
std::string folderFromEnvironment(const char* variable);

/// The path of an entry in the library's part of a base folder: the one that the variable names, or else the
/// usual one below the home folder. The folders above the entry are created. Empty when neither is known.
std::string pathInUserFolder(const char* variable, std::string_view belowHome, std::string_view name);

}  // namespace qk::platform
