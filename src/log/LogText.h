#pragma once

#include "log/TraceArg.h"

#include <array>
#include <initializer_list>

namespace qk {

/// A text under construction. It allocates nothing, is always terminated, and drops what does not fit.
class LogText {
public:
    static constexpr std::size_t kMaxLength = 4159;

    void clear() noexcept { cutTo(0); }
    void append(std::string_view text) noexcept;

    /// Appends at most `room` characters of a formatted text, and says whether that was all of it. TraceArg
    /// describes the conversions; one that is unknown or has no value stays as it stands.
    bool format(std::size_t room, const char* format, std::span<const TraceArg> arguments) noexcept;

    /// The same with all the room that is left.
    void format(const char* text, std::initializer_list<TraceArg> arguments) noexcept
    {
        format(kMaxLength, text, {arguments.begin(), arguments.size()});
    }

    /// Drops everything behind the first `length` characters.
    void cutTo(std::size_t length) noexcept;

    std::size_t size() const noexcept { return size_; }
    const char* c_str() const noexcept { return characters_.data(); }

private:
    std::array<char, kMaxLength + 1> characters_ = {};
    std::size_t size_ = 0;
};

}  // namespace qk
