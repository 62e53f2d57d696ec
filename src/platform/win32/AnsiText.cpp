#include "platform/AnsiText.h"

#include <windows.h>

namespace qk::platform {
namespace {

bool isWellFormed(std::string_view text) noexcept
{
    const int length = static_cast<int>(text.size());
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0) != 0;
}

}  // namespace

SystemText toSystemText(std::string_view text)
{
    const int length = static_cast<int>(text.size());
    SystemText units(text.size(), L'\0');
    units.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), length, units.data(), length));
    return units;
}

// Lead bytes would not tell enough: the code page may be UTF-8.
std::string_view wholeCharacters(std::string_view text, std::size_t limit) noexcept
{
    while (limit > 0 && limit < text.size() && !isWellFormed(text.substr(0, limit)))
        --limit;
    return text.substr(0, limit);
}

}  // namespace qk::platform
