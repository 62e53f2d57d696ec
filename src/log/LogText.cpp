#include "log/LogText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qk {
namespace {

constexpr std::string_view kNull = "(null)";
constexpr std::size_t kMaxHexBytes = 4096;
constexpr std::size_t kMaxDigits = 20;  // of a 64-bit number
constexpr char kHexDigits[] = "0123456789ABCDEF";

/// Fills a piece of memory, and remembers whether there was more to write.
class Writer {
public:
    explicit Writer(std::span<char> room) noexcept : rest_{room} {}

    void put(std::string_view text) noexcept
    {
        const std::size_t count = text.copy(rest_.data(), rest_.size());
        rest_ = rest_.subspan(count);
        overflowed_ |= count < text.size();
    }

    void put(char character) noexcept { put({&character, 1}); }

    void repeat(char character, std::size_t count) noexcept
    {
        for (; count > 0 && !overflowed_; --count)
            put(character);
    }

    std::size_t roomLeft() const noexcept { return rest_.size(); }
    bool overflowed() const noexcept { return overflowed_; }

private:
    std::span<char> rest_;
    bool overflowed_ = false;
};

struct Conversion {
    /// As it stands in the format.
    std::string_view text;
    bool padsWithZeros = false;
    std::size_t width = 0;
    char kind = '\0';

    bool takesValue() const noexcept { return kind == 'd' || kind == 'x' || kind == 'X' || kind == 's'; }
};

/// The conversion at the start of a text that starts with '%'.
Conversion parseConversion(std::string_view text) noexcept
{
    Conversion conversion{.text = text, .padsWithZeros = text.starts_with("%0")};
    const char* end = text.data() + text.size();
    const char* kind = std::from_chars(text.data() + 1, end, conversion.width).ptr;
    if (kind != end) {
        conversion.kind = *kind;
        conversion.text = {text.data(), kind + 1};
    }
    return conversion;
}

void putNumber(Writer& writer, const Conversion& conversion, std::uint64_t number) noexcept
{
    char buffer[kMaxDigits];
    char* end = conversion.kind == 'd'
                    ? std::to_chars(buffer, std::end(buffer), static_cast<std::int32_t>(number)).ptr
                    : std::to_chars(buffer, std::end(buffer), number, 16).ptr;
    if (conversion.kind == 'X')
        std::transform(buffer, end, buffer,
                       [](char digit) { return digit >= 'a' ? digit - 'a' + 'A' : digit; });

    std::string_view digits{buffer, end};
    const std::size_t padding = conversion.width - std::min(conversion.width, digits.size());
    if (conversion.padsWithZeros && digits.starts_with('-')) {
        writer.put('-');
        digits.remove_prefix(1);
    }
    writer.repeat(conversion.padsWithZeros ? '0' : ' ', padding);
    writer.put(digits);
}

void putText(Writer& writer, Text text) noexcept
{
    // One character more than fits is enough to notice that the text is too long.
    const std::size_t limit = std::min(text.limit, writer.roomLeft() + 1);
    writer.put(text.data ? std::string_view{text.data, strnlen(text.data, limit)} : kNull);
}

void QK_HexForLog(Writer& writer, Hex bytes) noexcept
{
    if (!bytes.data) {
        writer.put(kNull);
    } else if (bytes.size > kMaxHexBytes) {
        char size[kMaxDigits];
        writer.put('(');
        writer.put({size, std::to_chars(size, std::end(size), bytes.size).ptr});
        writer.put(" bytes)");
    } else {
        for (const BYTE byte : std::span{bytes.data, bytes.size}) {
            const char digits[] = {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
            writer.put({digits, sizeof digits});
        }
    }
}

/// What a conversion other than "%s" shows: it never reads what a pointer points to.
std::uint64_t numberIn(const TraceArg::Value& value) noexcept
{
    if (const auto* text = std::get_if<Text>(&value))
        return reinterpret_cast<std::uintptr_t>(text->data);
    if (const auto* bytes = std::get_if<Hex>(&value))
        return reinterpret_cast<std::uintptr_t>(bytes->data);
    return *std::get_if<std::uint64_t>(&value);
}

void putValue(Writer& writer, const Conversion& conversion, const TraceArg::Value& value) noexcept
{
    const bool wantsText = conversion.kind == 's';
    if (std::holds_alternative<Masked>(value))
        writer.put(Masked::kText);
    else if (const auto* text = std::get_if<Text>(&value); text && wantsText)
        putText(writer, *text);
    else if (const auto* bytes = std::get_if<Hex>(&value); bytes && wantsText)
        QK_HexForLog(writer, *bytes);
    else
        putNumber(writer, conversion, numberIn(value));
}

void putFormatted(Writer& writer, std::string_view format, std::span<const TraceArg> arguments) noexcept
{
    for (auto start = format.find('%'); start != format.npos; start = format.find('%')) {
        writer.put(format.substr(0, start));
        const Conversion conversion = parseConversion(format.substr(start));
        format.remove_prefix(start + conversion.text.size());

        if (conversion.takesValue() && !arguments.empty()) {
            putValue(writer, conversion, arguments.front().value);
            arguments = arguments.subspan(1);
        } else {
            writer.put(conversion.kind == '%' ? "%" : conversion.text);
        }
    }
    writer.put(format);
}

}  // namespace

void LogText::append(std::string_view text) noexcept
{
    size_ += text.copy(&characters_[size_], kMaxLength - size_);
    characters_[size_] = '\0';
}

bool LogText::format(std::size_t room, const char* format, std::span<const TraceArg> arguments) noexcept
{
    room = std::min(room, kMaxLength - size_);
    Writer writer{std::span{characters_}.subspan(size_, room)};
    putFormatted(writer, format ? format : kNull, arguments);
    size_ += room - writer.roomLeft();
    characters_[size_] = '\0';
    return !writer.overflowed();
}

void LogText::cutTo(std::size_t length) noexcept
{
    size_ = std::min(size_, length);
    characters_[size_] = '\0';
}

}  // namespace qk
