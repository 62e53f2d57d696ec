// Where logs may go, and how they are written. A folder that is unknown is empty. On Linux what is made here
// is readable by the user only, and a symbolic link in place of a file or folder is refused. On Windows a
// folder made here lets other users list it, add files and reach only their own, a file admits its user, the
// system and administrators, and a reparse point in place of a file or folder is refused.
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

/// Whether the folder exists or could be created. Its parent is not created, and a link is no folder.
bool ensureFolder(const std::string& path);

/// Creates an empty file, once it has shown that it takes the probe. On Linux it takes the place of any other
/// file of that name; on Windows a name that exists fails, and so does a file that the system reports
/// anywhere but in the path's folder, under the path's name, which is deleted again.
bool createLogFile(const std::string& path, std::string_view probe) noexcept;

/// Opens or creates the file, empties it when it is larger than the limit, appends the text and closes it. On
/// Windows a file that this process made is written only while the path still leads to it, and is not made
/// again; one that it did not make is made new.
bool appendToLogFile(const std::string& path, std::string_view text, std::uint32_t sizeLimit) noexcept;

/// Appends to the note file, which takes the news that the log itself cannot be written.
void appendToNoteFile(std::string_view text) noexcept;

}  // namespace qk::platform
