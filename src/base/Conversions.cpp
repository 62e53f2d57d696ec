#include "base/Conversions.h"

#include "base/Failure.h"

#include <charconv>

namespace qk {

std::string QK_BinToHex(ByteView bytes)
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text;
    for (const BYTE byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

bool QK_HexToBin(std::string_view text, ByteSpan bytes) noexcept
{
    if (text.size() != 2 * bytes.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* pair = &text[2 * i];
        if (std::from_chars(pair, pair + 2, bytes[i], 16).ptr != pair + 2)
            return false;
    }
    return true;
}

SecretBytes QK_ComplementBytes(ByteView bytes)
{
    SecretBytes inverted(bytes.size());
    std::transform(bytes.begin(), bytes.end(), inverted.begin(), [](BYTE byte) { return lowByte(~byte); });
    return inverted;
}

SecretBytes QK_AlignData(Alignment alignment, std::size_t length, ByteView number)
{
    requireArgument(number.size() <= length);
    if (alignment == Alignment::right) {
        SecretBytes field(length);
        copyInto(ByteSpan{field}.last(number.size()), number);
        return field;
    }

    const auto first = std::find_if(number.begin(), number.end(), [](BYTE byte) { return byte != 0; });
    require(first != number.end(), QK_ERR_CRYPT_FAILED);
    return {first, number.end()};
}

}  // namespace qk
