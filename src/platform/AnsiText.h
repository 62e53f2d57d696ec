// The texts of the interface: in the ANSI code page on Windows, in UTF-8 on Linux.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qk::platform {

/// Text as the system keeps it.
#ifdef _WIN32
using SystemText = std::wstring;
#else
using SystemText = std::string;
#endif

SystemText toSystemText(std::string_view text);

/// The front of a well-formed text: as many whole characters as fit `limit` bytes.
std::string_view wholeCharacters(std::string_view text, std::size_t limit) noexcept;

}  // namespace qk::platform
