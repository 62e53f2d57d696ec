// Where logs may go, and how they are written. A folder that is unknown is empty. On Linux what is made here
// is readable by the user only, and a symbolic link in place of a file or folder is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qk::platform {

/// The text that names log files in place of the host program's name; empty unless this library has one.
std::string logNameResource();

/// The folder for logs when the settings name none. It need not exist, but its parent does.
std::string defaultLogFolder();

std::string temporaryFolder();

/// The folder that a browser in protected mode may write to; only Windows from version 6 on has one.
std::string protectedModeFolder();

/// The user's internet cache, as far as this process may write to it; only Windows has one.
std::string internetCacheFolder();

/// Whether the folder exists or could be created. Its parent is not created.
bool ensureFolder(const std::string& path);

/// Creates an empty file in place of any other of that name, once it has shown that it takes the probe.
bool createLogFile(const std::string& path, std::string_view probe) noexcept;

/// Opens or creates the file, empties it when it is larger than the limit, appends the text and closes it.
bool appendToLogFile(const std::string& path, std::string_view text, std::uint32_t sizeLimit) noexcept;

/// Appends to the note file, which takes the news that the log itself cannot be written.
void appendToNoteFile(std::string_view text) noexcept;

}  // namespace qk::platform
