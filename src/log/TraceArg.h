// The values of a trace line. They are typed, so that no format can read more than it was given, and they
// are rendered only when the line is written.
#pragma once

#include <qk/types.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qk {

/// For "%s": bytes as uppercase hexadecimal text. More than 4096 bytes show as their number, and a null
/// pointer as "(null)".
struct Hex {
    Hex(const void* bytes, std::size_t count) noexcept : data{static_cast<const BYTE*>(bytes)}, size{count} {}
    explicit Hex(std::span<const BYTE> bytes) noexcept
        : Hex{bytes.empty() ? static_cast<const void*>("") : bytes.data(), bytes.size()}
    {}

    const BYTE* data;
    std::size_t size;
};

/// For "%s": text that ends at its terminator or after `limit` characters. A null pointer shows as "(null)".
struct Text {
    const char* data;
    std::size_t limit;
};

/// For "%s": stands in for a secret, and shows neither its value nor its length.
struct Masked {
    static constexpr std::string_view kText = "******";
};

/// One value of a trace line. "%d" shows a number as a signed 32-bit value, and "%x" and "%X" show it or a
/// pointer in hexadecimal; all three take a zero flag and a width. "%s" reads only text and Hex.
struct TraceArg {
    using Value = std::variant<std::uint64_t, Text, Hex, Masked>;

    TraceArg(std::integral auto number) noexcept : value{std::uint64_t{static_cast<DWORD>(number)}} {}
    TraceArg(const void* pointer) noexcept : value{std::uint64_t{reinterpret_cast<std::uintptr_t>(pointer)}}
    {}
    TraceArg(const char* text) noexcept : value{Text{text, SIZE_MAX}} {}
    TraceArg(std::string_view text) noexcept : value{Text{text.empty() ? "" : text.data(), text.size()}} {}
    TraceArg(const std::string& text) noexcept : TraceArg{std::string_view{text}} {}
    TraceArg(Text text) noexcept : value{text} {}
    TraceArg(Hex bytes) noexcept : value{bytes} {}
    TraceArg(Masked mask) noexcept : value{mask} {}

    Value value;
};

/// What a trace line shows for the value behind a pointer that has not been checked yet.
inline DWORD valueAt(const DWORD* pointer) noexcept
{
    return pointer ? *pointer : 0;
}

}  // namespace qk
