// Byte strings, and numbers in the card's byte order: high byte first.
#pragma once

#include <qk/types.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace qk::sim {

using Bytes = std::vector<BYTE>;
using View = std::span<const BYTE>;

inline Bytes copyOf(View bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline bool equal(View left, View right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

inline void append(Bytes& bytes, View more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

inline Bytes join(std::initializer_list<View> parts)
{
    Bytes whole;
    for (const View part : parts)
        append(whole, part);
    return whole;
}

/// The bytes, cut to a size or filled up to it with zeros.
inline Bytes resized(View bytes, std::size_t size)
{
    Bytes result = copyOf(bytes);
    result.resize(size);
    return result;
}

/// The value of up to four bytes.
inline DWORD numberOf(View bytes)
{
    DWORD number = 0;
    for (const BYTE byte : bytes)
        number = number << 8 | byte;
    return number;
}

/// The lowest bytes of a number.
inline Bytes encoded(std::size_t number, std::size_t size)
{
    Bytes bytes(size);
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte, number >>= 8)
        *byte = static_cast<BYTE>(number);
    return bytes;
}

}  // namespace qk::sim
