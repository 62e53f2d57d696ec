// The token's PIN keys and the two files that keep book of them.
#pragma once

#include "CosAPI/CardFiles.h"
#include "CosAPI/CosRSAFun.h"
#include "base/PinValue.h"

namespace qk {

constexpr DWORD kLargestRetryLimit = 15;

bool isValidPin(const char* pin) noexcept;

/// The header of a PIN key. The two SO references get the SO's level; the SO may change any of them.
KeyHeader pinKeyHeader(BYTE reference, DWORD retryLimit) noexcept;

constexpr KeyHeader kDeviceAuthKeyHeader{QK_KEYID_DEVAUTH, 0x11, 0x66, 0xFF, QK_ACC_ALWAYS, 0x66};

/// Fills the retry-limit file, which is the current EF.
void writeRetryLimits(const CardFiles& files, DWORD soLimit, DWORD userLimit);

/// Stores the QK_CHANGEPIN_ flags. The key store stays the current DF.
void QK_WriteChangePinFlag(const CardFiles& files, DWORD flags);

/// Reads the flags, and writes them back with these added.
void addChangePinFlags(HANDLE hCard, DWORD flags);

/// Presents the default-SO-PIN key, and with it makes the default PIN the SO PIN.
void QK_InitSOPinKey(HANDLE hCard);

}  // namespace qk
