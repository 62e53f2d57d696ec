#pragma once

#include "sim/card/Bytes.h"

#include <array>
#include <optional>

namespace qk::sim {

using Serial = std::array<BYTE, 8>;

/// A serial that no other token has.
Serial randomSerial();

// The bits of Profile::capabilities that switch a cipher on.
constexpr BYTE kHasSsf33 = 0x01;
constexpr BYTE kHasSm1 = 0x02;

// Values of Profile::chipType.
constexpr BYTE kChipRsa1024 = 0x10;
constexpr BYTE kChipRsa2048 = 0x30;

/// What kind of token this is. The defaults make one that can do everything.
struct Profile {
    Serial serial = randomSerial();  ///< also the device id and the card id

    // The device context.
    DWORD deviceKind = 1;
    DWORD version = 0x4100;  ///< above 0x40 the card takes extended lengths in cipher commands
    DWORD deviceFlag = 0;    ///< 1: the card wants the alternative command forms
    DWORD attribute1 = 0;
    DWORD attribute2 = 0;

    /// 1 plain, 2 and 3 enciphered, 4 challenge-response; 0 is an older card, which answers the query 6A86.
    BYTE pinMode = 1;

    /// 1, 2 or 3; 0 is an older card, which answers the query 6A86. Any other value is reported as a type
    /// that no host knows.
    BYTE cardType = 3;

    BYTE chipType = kChipRsa2048;     ///< GET DATA 06; with any other value no 2048-bit key is generated
    BYTE capabilities = 0x0F;         ///< GET DATA 1D and 0E
    bool oldCapabilityQuery = false;  ///< only 0E tells the capabilities
    bool randomFlag = false;          ///< GET DATA 1F: the host is to ask for 16 random bytes at a time
    WORD bufferLength = 0x800;        ///< the longest chunk of a cipher command; 224 bytes always fit
    WORD capacityKiB = 128;
    bool reservedSections = true;

    /// Selects, and RSA and ECB results below 256 bytes, are answered 61xx. A select still carries its data.
    bool moreDataReplies = false;

    bool display = true;
    std::optional<WORD> forcedSafeState{};              ///< reported whatever PIN has been presented
    std::optional<std::array<BYTE, 6>> stoppedClock{};  ///< the clock's reply; else it runs in UTC
    Bytes unlockCode{'u', 'n', 'l', 'o', 'c', 'k', 'm', 'e'};

    bool operator==(const Profile&) const = default;
};

}  // namespace qk::sim
