#include "platform/DisplayText.h"

#include "platform/Owned.h"

#include <iconv.h>

#include <bit>
#include <cstdint>

namespace qk::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';
constexpr unsigned char kFirstLeadByte = 0x81;
constexpr unsigned char kLastLeadByte = 0xFE;

using Converter = Owned<void, iconv_close>;

/// Null when the system has no table for GBK.
Converter openConverter() noexcept
{
    iconv_t converter =
        iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", "GBK");
    return Converter{reinterpret_cast<std::intptr_t>(converter) == -1 ? nullptr : converter};
}

/// Every character of GBK is one UTF-16 unit.
char16_t decodeCharacter(const Converter& converter, std::string character) noexcept
{
    char16_t unit = kReplacement;
    char* input = character.data();
    std::size_t inputLeft = character.size();
    char* output = reinterpret_cast<char*>(&unit);
    std::size_t outputLeft = sizeof unit;
    if (converter)
        iconv(converter.get(), &input, &inputLeft, &output, &outputLeft);
    return unit;
}

}  // namespace

std::u16string decodeDisplayText(std::string_view text)
{
    const Converter converter = openConverter();
    std::u16string units;
    for (text = text.substr(0, text.find('\0')); !text.empty();) {
        const auto first = static_cast<unsigned char>(text.front());
        const std::string_view character =
            text.substr(0, first >= kFirstLeadByte && first <= kLastLeadByte ? 2 : 1);
        units += decodeCharacter(converter, std::string{character});
        text.remove_prefix(character.size());
    }
    return units;
}

}  // namespace qk::platform
