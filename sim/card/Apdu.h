// A command as its handler sees it, and the ways to answer it.
#pragma once

#include "sim/card/Bytes.h"

namespace qk::sim {

// Status words. Those that end in 0 and carry a count are given with the count 0.
constexpr WORD kSuccess = 0x9000;
constexpr WORD kHolderPending = 0x9001;
constexpr WORD kHolderRefused = 0x9002;
constexpr WORD kMoreData = 0x6100;
constexpr WORD kTriesLeft = 0x63C0;
constexpr WORD kWrongLength = 0x6700;
constexpr WORD kBadSignature = 0x6901;
constexpr WORD kWrongFileType = 0x6981;
constexpr WORD kAccessDenied = 0x6982;
constexpr WORD kKeyBlocked = 0x6983;
constexpr WORD kOutOfSequence = 0x6985;
constexpr WORD kNoCurrentFile = 0x6986;
constexpr WORD kWrongCode = 0x6988;
constexpr WORD kBadData = 0x6A80;
constexpr WORD kFileExists = 0x6A80;
constexpr WORD kNoSuchDirectory = 0x6A81;
constexpr WORD kNoSuchFile = 0x6A82;
constexpr WORD kNoSpace = 0x6A84;
constexpr WORD kWrongParameters = 0x6A86;
constexpr WORD kNoSuchKey = 0x6A88;
constexpr WORD kWrongOffset = 0x6B00;
constexpr WORD kBytesAvailable = 0x6C00;
constexpr WORD kUnknownInstruction = 0x6D00;

/// Thrown to end a command with a status word. What the command has changed by then stays changed.
struct Refusal {
    WORD status;
};

[[noreturn]] inline void refuse(unsigned status)
{
    throw Refusal{static_cast<WORD>(status)};
}

inline void require(bool condition, unsigned otherwise)
{
    if (!condition)
        refuse(otherwise);
}

template <class T>
T& found(T* thing, unsigned otherwise)
{
    if (!thing)
        refuse(otherwise);
    return *thing;
}

/// Takes data apart from the front. Too little of it, or a rest at the end, is a wrong length.
class Fields {
public:
    explicit Fields(View data) : rest_{data} {}

    View take(std::size_t count)
    {
        require(count <= rest_.size(), kWrongLength);
        const View field = rest_.first(count);
        rest_ = rest_.subspan(count);
        return field;
    }

    BYTE byte() { return take(1).front(); }
    WORD word() { return static_cast<WORD>(numberOf(take(2))); }

    /// Everything but the last few bytes.
    View allBut(std::size_t count)
    {
        require(count <= rest_.size(), kWrongLength);
        return take(rest_.size() - count);
    }

    View rest() { return allBut(0); }
    void end() const { require(rest_.empty(), kWrongLength); }

private:
    View rest_;
};

struct Command {
    BYTE cla;
    BYTE ins;
    BYTE p1;
    BYTE p2;
    BYTE p3;  ///< Le, in a command without data
    View data;

    /// P1 and P2 as one file id or offset.
    WORD parameters() const { return static_cast<WORD>(p1 << 8 | p2); }

    View dataOfSize(std::size_t size) const
    {
        require(data.size() == size, kWrongLength);
        return data;
    }
};

struct Reply {
    Bytes data{};
    WORD status = kSuccess;
};

}  // namespace qk::sim
