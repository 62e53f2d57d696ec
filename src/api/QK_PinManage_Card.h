// Presenting and changing a PIN in the form that the card asks for. Nothing here traces.
#pragma once

#include "base/PinValue.h"

namespace qk {

// A wrong or blocked PIN writes the tries left; nothing else does.
void QK_CardVerifyPin(HANDLE device, BYTE reference, const PinValue& pin, DWORD& triesLeft);
void QK_CardChangePin(HANDLE device, BYTE reference, const PinValue& oldPin, const PinValue& newPin,
                      DWORD& triesLeft);

}  // namespace qk
