// What SM3 and SM4 share: big-endian 32-bit words, unrolled rounds, and clearing up after those.
#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qk::softcrypto {

using Word = std::uint32_t;

/// Word number `index` of a byte string, which need not be aligned.
inline Word loadWord(const BYTE* bytes, std::size_t index) noexcept
{
    const BYTE* at = bytes + index * sizeof(Word);
    return Word{at[0]} << 24 | Word{at[1]} << 16 | Word{at[2]} << 8 | Word{at[3]};
}

inline void storeWord(BYTE* bytes, std::size_t index, Word word) noexcept
{
    BYTE* at = bytes + index * sizeof(Word);
    at[0] = static_cast<BYTE>(word >> 24);
    at[1] = static_cast<BYTE>(word >> 16);
    at[2] = static_cast<BYTE>(word >> 8);
    at[3] = static_cast<BYTE>(word);
}

/// Calls `step(i)` for i from 0 to count - 1, each i being a compile-time constant. In a function marked
/// `gnu::flatten` that gives straight code, in which small arrays indexed by i become registers.
template <std::size_t count>
void unroll(auto&& step)
{
    [&]<std::size_t... i>(std::index_sequence<i...>)
    {
        (step(std::integral_constant<std::size_t, i>{}), ...);
    }
    (std::make_index_sequence<count>{});
}

/// Words that do not fit the registers are spilt to the stack, plaintext among them. This wipes the frame
/// of a `gnu::noinline` function that has just returned, by taking its place.
[[gnu::noinline]] inline void wipeSpills() noexcept
{
    constexpr std::size_t kLargestFrame = 1024;
    std::array<BYTE, kLargestFrame> frame;
    wipe(frame.data(), frame.size());
}

}  // namespace qk::softcrypto
