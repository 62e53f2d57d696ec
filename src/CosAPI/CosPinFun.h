// What the PIN commands share with the API's own way of presenting a PIN. None of it traces.
#pragma once

#include "CosAPI/Exchange.h"

namespace qk {

constexpr std::size_t kChallengeSize = 8;

/// Asks how the card wants a PIN presented. A refusal leaves the plain mode in `mode`, and fails unless the
/// card merely does not know the question; the result says whether it knew.
bool QK_GetPinCipherMode(HANDLE device, DWORD& mode);

constexpr bool isEncipheredPinMode(DWORD mode) noexcept
{
    return mode == 2 || mode == 3;
}

Apdu plainVerifyCommand(DWORD reference, ByteView pin);

/// VERIFY with a padded PIN value under the triple-DES key that the challenge and the card's id make.
Apdu encipheredVerifyCommand(DWORD reference, ByteView paddedPin, ByteView challenge, ByteView cardId);

Apdu plainChangeCommand(DWORD reference, ByteView oldPin, ByteView newPin);

/// Maps the answer to VERIFY or CHANGE; only a wrong or blocked PIN writes the tries left.
void expectPinAccepted(Reply reply, DWORD& triesLeft);

}  // namespace qk
