// What the card knows of a PIN, and the keys that are made from it.
#pragma once

#include "base/Bytes.h"

namespace qk {

constexpr std::size_t kPinValueSize = 6;

/// Six bytes that read as twelve decimal digits.
using PinValue = Secret<kPinValueSize>;

/// Derives the value of a PIN or a seed: the first bytes of a chain of MD5 digests that are two digits each.
PinValue QK_DigitsFromSeed(std::string_view seed) noexcept;

/// The triple-DES key of the challenge-response forms: the front of SHA-1 over PIN value and challenge.
Secret<16> challengeResponseKey(const PinValue& pin, ByteView challenge) noexcept;

}  // namespace qk
