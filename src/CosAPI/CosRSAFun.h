// Capabilities, random numbers and key installation as the library's own code uses them.
#pragma once

#include "base/Bytes.h"

namespace qk {

namespace capability {
constexpr DWORD kSsf33 = 0x10;
constexpr DWORD kSsf33Variant = 0x11;
constexpr DWORD kReportedInDeviceInfo = 0x30;
constexpr DWORD kRsa = 0x40;
constexpr DWORD kRsa2048 = 0x41;
constexpr DWORD kUnassigned = 0x50;
constexpr DWORD kScb2 = 0x60;
}  // namespace capability

/// The card's capability list, read when this object is made.
class Capabilities {
public:
    explicit Capabilities(HANDLE device);

    bool has(DWORD code) const noexcept
    {
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    }

private:
    std::array<DWORD, 260> codes_{};
};

/// The two forms of GET CHALLENGE, and how many bytes each asks for at a time.
struct ChallengeForm {
    BYTE p1;
    std::size_t chunkSize;
};
constexpr ChallengeForm kShortChallenges{0x00, 8};
constexpr ChallengeForm kLongChallenges{0x01, 20};

void fillWithChallenges(HANDLE device, ChallengeForm form, ByteSpan output);

/// What stands before a key in WRITE KEY.
struct KeyHeader {
    BYTE id;
    BYTE kind;
    BYTE attribute;
    BYTE retry;
    BYTE useCondition;
    BYTE changeCondition;
};

/// ZOR_WriteKey, throwing what fails.
void writeKey(HANDLE device, const KeyHeader& header, ByteView key);

}  // namespace qk
