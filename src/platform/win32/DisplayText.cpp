#include "platform/DisplayText.h"

#include <windows.h>

namespace qk::platform {

std::u16string decodeDisplayText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const int length = static_cast<int>(text.size());
    std::wstring units(text.size(), L'\0');
    units.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), length, units.data(), length));
    return {units.begin(), units.end()};
}

}  // namespace qk::platform
