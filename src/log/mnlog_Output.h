#pragma once

#include <qk/types.h>

#include <string>

namespace qk {

// The bits of an output method.
constexpr DWORD kLogToDebugger = 0x1;
constexpr DWORD kLogToFile = 0x2;

constexpr const char* kLogLineEnd = "\r\n";

/// Writes one text, and says whether it reached the file. The file is opened and closed every time, so that
/// other programs can read it at any moment; once it is larger than 10 MiB it starts again empty.
bool mnlog_WriteOut(DWORD method, const std::string& path, const char* text) noexcept;

}  // namespace qk
