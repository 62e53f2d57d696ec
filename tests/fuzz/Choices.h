// The fuzzer's input, read as a series of decisions. A zero is always the harmless one, and so is all that
// follows the input's end.
#pragma once

#include "support/Bytes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qk::test {

class Choices {
public:
    Choices() = default;
    explicit Choices(std::span<const BYTE> input) : rest_{input} {}

    bool areLeft() const { return !rest_.empty(); }

    BYTE byte()
    {
        if (rest_.empty())
            return 0;
        const BYTE first = rest_.front();
        rest_ = rest_.subspan(1);
        return first;
    }

    WORD word()
    {
        const BYTE low = byte();
        return static_cast<WORD>(byte() << 8 | low);
    }

    std::size_t below(std::size_t limit) { return (limit <= 0x100 ? byte() : word()) % limit; }
    bool oneIn(std::size_t times) { return below(times) == times - 1; }

    template <class Range>
    auto among(const Range& range)
    {
        return std::begin(range)[below(std::size(range))];
    }

    DWORD oneOf(std::initializer_list<DWORD> values) { return among(values); }

    /// Any number, with a liking for those at which a limit is likely to lie.
    DWORD number()
    {
        switch (below(4)) {
        case 0:
            return byte();
        case 1:
            return edge();
        case 2:
            return oneOf({0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF}) + nudge();
        default:
            const DWORD low = word();
            return oneIn(2) ? DWORD{word()} << 16 | low : low;
        }
    }

    /// A length of real data: near the usual one, or any other that is quick to handle.
    std::size_t otherLength(std::size_t usual)
    {
        if (oneIn(3))
            return edge();
        return oneIn(2) ? byte() : std::max<DWORD>(static_cast<DWORD>(usual), 1) + nudge();
    }

    /// Overwrites a few places, often at the front, where headers and lengths are.
    void damage(std::span<BYTE> data)
    {
        for (std::size_t count = data.empty() ? 0 : 1 + below(3); count > 0; --count) {
            const std::span rest =
                data.subspan(below(oneIn(2) ? data.size() : std::min(data.size(), kFront)));
            const DWORD value = number();
            if (oneIn(8))
                std::memset(rest.data(), static_cast<BYTE>(value), rest.size());
            else
                std::memcpy(rest.data(), &value, std::min(rest.size(), std::size_t{1} << below(3)));
        }
    }

    /// Gives the data another length, other content or both.
    void distort(Bytes& data)
    {
        const bool keepsLength = oneIn(2);
        if (!keepsLength) {
            const std::size_t length = otherLength(data.size());
            data.resize(length, byte());
        }
        if (keepsLength || oneIn(2))
            damage(data);
    }

private:
    static constexpr std::size_t kFront = 8;

    /// 0, 1 or -1.
    DWORD nudge() { return oneOf({0, 1, 0xFFFFFFFF}); }

    DWORD edge()
    {
        return oneOf(
                   {1, 4, 8, 16, 32, 64, 68, 89, 128, 146, 192, 256, 260, 343, 512, 640, 1024, 3072, 5120}) +
               nudge();
    }

    std::span<const BYTE> rest_;
};

}  // namespace qk::test
