// The SM2 records as bytes, built from the card's forms by their offsets and not by their declarations.
#pragma once

#include "support/Bytes.h"

#include <cstring>
#include <stdexcept>

namespace qk::test {

// What a record has no use for holds this byte, so that reading it or writing it shows.
constexpr BYTE kUnused = 0xEE;

inline Bytes unused(std::size_t length)
{
    return Bytes(length, kUnused);
}

inline Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return join({std::span{bytes}.subspan(offset, length)});
}

inline Bytes rightAligned(const Bytes& point, const Bytes& head = unused(8))
{
    return join({head, unused(32), slice(point, 1, 32), unused(32), slice(point, 33, 32)});
}

inline Bytes leftAligned(const Bytes& point)
{
    return join({unused(8), slice(point, 1, 32), unused(32), slice(point, 33, 32), unused(32)});
}

inline Bytes privateRecord(const Bytes& key)
{
    return join({unused(40), key});
}

inline Bytes signatureRecord(const Bytes& signature)
{
    return join({unused(32), slice(signature, 0, 32), unused(32), slice(signature, 32, 32)});
}

inline Bytes ciphertextRecord(const Bytes& ciphertext)
{
    const std::size_t length = ciphertext.size() - 97;
    const Bytes lengthField{static_cast<BYTE>(length), static_cast<BYTE>(length >> 8), 0, 0};
    return join({unused(32), slice(ciphertext, 1, 32), unused(32), slice(ciphertext, 33, 32), unused(32),
                 slice(ciphertext, 65, length), unused(256 - length), slice(ciphertext, 65 + length, 32),
                 lengthField});
}

/// Those bytes as the record that they spell.
template <class Record>
Record as(const Bytes& bytes)
{
    if (bytes.size() != sizeof(Record))
        throw std::invalid_argument{"the record has another size"};
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

}  // namespace qk::test
