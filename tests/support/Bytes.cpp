#include "support/Bytes.h"

#include <stdexcept>

namespace qk::test {

Bytes fromHex(std::string_view text)
{
    std::string digits{text};
    std::erase(digits, ' ');
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        throw std::invalid_argument{"not hexadecimal text: " + digits};

    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(std::span<const BYTE> bytes)
{
    std::string text;
    for (const BYTE byte : bytes) {
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0x0F];
    }
    return text;
}

Bytes bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

Bytes pattern(std::size_t length, BYTE first)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<BYTE>(first + i % 251);
    return bytes;
}

Bytes join(std::initializer_list<std::span<const BYTE>> parts)
{
    Bytes whole;
    for (const auto part : parts)
        whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

}  // namespace qk::test
