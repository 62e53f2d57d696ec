#pragma once

#include <string>
#include <string_view>

namespace qk::platform {

/// Converts text for a token's display to UTF-16: from the ANSI code page on Windows, from GBK on Linux.
/// A character that cannot be converted becomes one replacement unit. A zero byte ends the text.
std::u16string decodeDisplayText(std::string_view text);

}  // namespace qk::platform
