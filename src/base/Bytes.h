// Views of bytes, and buffers for secrets.
#pragma once

#include <qk/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qk {

using ByteView = std::span<const BYTE>;
using ByteSpan = std::span<BYTE>;
using Bytes = std::vector<BYTE>;

inline ByteView bytesOf(std::string_view text) noexcept
{
    return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

/// The bytes of a record that is stored or shared just as it lies in memory.
template <class Record>
requires std::is_trivially_copyable_v<Record>
auto memoryOf(Record& record) noexcept
{
    using Byte = std::conditional_t<std::is_const_v<Record>, const BYTE, BYTE>;
    return std::span<Byte, sizeof(Record)>{reinterpret_cast<Byte*>(&record), sizeof(Record)};
}

/// The text in a field: up to its terminator, or the whole field without one.
inline std::string_view textIn(std::span<const char> field) noexcept
{
    return {field.begin(), std::find(field.begin(), field.end(), '\0')};
}

/// A length as the interface carries it.
DWORD lengthOf(const auto& range) noexcept
{
    return static_cast<DWORD>(std::size(range));
}

/// Whether `length` bytes from `offset` on lie within `size` bytes. The sum cannot wrap.
constexpr bool liesWithin(std::size_t offset, std::size_t length, std::size_t size) noexcept
{
    return offset <= size && length <= size - offset;
}

inline bool isAllZero(ByteView bytes) noexcept
{
    return std::all_of(bytes.begin(), bytes.end(), [](BYTE byte) { return byte == 0; });
}

/// Zeroes memory in a way that the optimiser does not remove.
void wipe(void* memory, std::size_t size) noexcept;

/// A record or array that starts as zeros and is wiped when it ends.
template <class Plain>
requires std::is_trivially_copyable_v<Plain>
struct Wiped : Plain {
    Wiped() noexcept : Plain() {}
    ~Wiped() { wipe(static_cast<Plain*>(this), sizeof(Plain)); }
};

template <std::size_t size>
using Secret = Wiped<std::array<BYTE, size>>;

/// Wipes, when the scope ends, memory that belongs to something else: a key passed by value, for one.
class WipeAtExit {
public:
    explicit WipeAtExit(ByteSpan memory) noexcept : memory_{memory} {}
    ~WipeAtExit() { wipe(memory_.data(), memory_.size()); }
    WipeAtExit(const WipeAtExit&) = delete;
    WipeAtExit& operator=(const WipeAtExit&) = delete;

private:
    ByteSpan memory_;
};

template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class Other>
    WipingAllocator(const WipingAllocator<Other>&) noexcept
    {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* memory, std::size_t count) noexcept
    {
        wipe(memory, count * sizeof(T));
        std::allocator<T>{}.deallocate(memory, count);
    }
    bool operator==(const WipingAllocator&) const = default;
};

/// Bytes whose memory is wiped whenever it is given back.
using SecretBytes = std::vector<BYTE, WipingAllocator<BYTE>>;

/// The parts, one behind the other.
SecretBytes concatenate(std::initializer_list<ByteView> parts);

/// Copies bytes to the front of a field; ERROR_INVALID_PARAMETER is thrown when they do not fit.
void copyInto(ByteSpan field, ByteView bytes);

/// Copies as many bytes as fit to the front of a field.
inline void copyFrontInto(ByteSpan field, ByteView bytes) noexcept
{
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
}

/// Calls `visit(offset, length)` for each piece of `total` bytes, cut into pieces of `chunkSize`.
void forEachChunk(std::size_t total, std::size_t chunkSize, auto&& visit)
{
    for (std::size_t offset = 0; offset < total;) {
        const std::size_t length = std::min(chunkSize, total - offset);
        visit(offset, length);
        offset += length;
    }
}

}  // namespace qk
