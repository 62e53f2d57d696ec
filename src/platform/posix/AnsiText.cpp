#include "platform/AnsiText.h"

namespace qk::platform {
namespace {

bool continuesCharacter(char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

SystemText toSystemText(std::string_view text)
{
    return SystemText{text};
}

std::string_view wholeCharacters(std::string_view text, std::size_t limit) noexcept
{
    while (limit > 0 && limit < text.size() && continuesCharacter(text[limit]))
        --limit;
    return text.substr(0, limit);
}

}  // namespace qk::platform
