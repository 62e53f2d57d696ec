// Byte strings as tests write and compare them.
#pragma once

#include <qk/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qk::test {

using Bytes = std::vector<BYTE>;

/// Bytes from hexadecimal text, in which blanks are ignored.
Bytes fromHex(std::string_view text);

/// Uppercase hexadecimal text without blanks.
std::string toHex(std::span<const BYTE> bytes);

Bytes bytesOf(std::string_view text);

/// Recognisable data that does not repeat with a period of 256.
Bytes pattern(std::size_t length, BYTE first = 0);

/// The parts, one behind the other.
Bytes join(std::initializer_list<std::span<const BYTE>> parts);

/// A length as the interface takes it.
DWORD lengthOf(const auto& range)
{
    return static_cast<DWORD>(std::size(range));
}

}  // namespace qk::test
