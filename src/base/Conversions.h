// Numbers and bytes in their other forms: hexadecimal text, big-endian words, aligned fields.
#pragma once

#include "base/Bytes.h"

#include <string>

namespace qk {

/// Two uppercase digits for each byte.
std::string QK_BinToHex(ByteView bytes);

/// Fills `bytes` from exactly twice as many digits, in either case; false for any other text.
bool QK_HexToBin(std::string_view text, ByteSpan bytes) noexcept;

constexpr BYTE lowByte(std::size_t value) noexcept
{
    return static_cast<BYTE>(value);
}

/// The low 16 bits, high byte first.
constexpr std::array<BYTE, 2> QK_WordToBytes(std::size_t value) noexcept
{
    return {lowByte(value >> 8), lowByte(value)};
}

/// The number in up to four bytes, high byte first.
constexpr DWORD bigEndianNumber(ByteView bytes) noexcept
{
    DWORD number = 0;
    for (const BYTE byte : bytes)
        number = number << 8 | byte;
    return number;
}

/// Every bit inverted.
SecretBytes QK_ComplementBytes(ByteView bytes);

enum class Alignment {
    right,       ///< exactly `length` bytes, with zeros in front
    stripZeros,  ///< without leading zeros; QK_ERR_CRYPT_FAILED when nothing is left
};

/// Aligns a big-endian number of at most `length` bytes.
SecretBytes QK_AlignData(Alignment alignment, std::size_t length, ByteView number);

}  // namespace qk
