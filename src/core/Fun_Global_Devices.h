// The device table: what this process knows of each reader. It has a lock of its own. A name or serial text
// that no row holds fails with ERROR_INVALID_FUNCTION where nothing else is said.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

constexpr std::size_t kLongestDeviceName = 63;

/// The buffer that VXListReaders is given for the whole list.
constexpr std::size_t kReaderListSize = 1024;

/// The terminated names in a transport's list, up to the empty one.
std::vector<std::string> namesInList(std::span<const char> list);

/// Gives each reader its row, unless an earlier call found a reader.
void QK_LoadReaderList();

/// Records which token a connection found in the reader.
void QK_AddCachedFlag(const std::string& deviceName, const std::string& serialText);

/// After a removal: the row loses its serial text and its flags.
void QK_ClearDevEntry(std::string_view deviceName);

/// The serial text of the token in the reader; empty before the first connection and after a removal.
std::string QK_GetDevSerialByName(std::string_view deviceName);

/// The same, but a removal does not clear it.
std::string lastSerialOf(std::string_view deviceName);

/// The cache-valid flag: this process has written the container cache since the last removal. An unknown
/// name reads as false.
void QK_SetCachedFlag(std::string_view deviceName);
bool QK_GetCachedFlag(std::string_view deviceName);

/// The PIN-cached flag of the first row whose serial text begins with the given one. An unknown token reads
/// as false, and setting says whether the token is known.
bool QK_SetPinCachedFlag(std::string_view serialText, bool isCached);
bool QK_GetPinCachedFlag(std::string_view serialText);

}  // namespace qk
