// What stands behind the handle of a stream: one small class for each kind of cipher.
#pragma once

#include "base/Bytes.h"
#include "base/Failure.h"

namespace qk {

class QK_SYMCTX {
public:
    /// The most that finish writes.
    static constexpr std::size_t kFinalSize = 32;

    virtual ~QK_SYMCTX() = default;

    bool encrypts() const noexcept { return direction_ == ENCRYPT_MODE; }

    /// How many bytes update would write for that many more.
    virtual std::size_t updateLength(std::size_t inputLength) const noexcept = 0;

    /// Writes exactly updateLength bytes.
    virtual void update(HANDLE hCard, ByteView input, BYTE* output) = 0;

    /// Pads or unpads what was held back. A failure that no later call can change ends the stream; after
    /// any other, such as the token's, it may be called again.
    virtual void finish(HANDLE hCard, BYTE* output, DWORD& length) = 0;

    bool hasEnded() const noexcept { return hasEnded_; }

protected:
    explicit QK_SYMCTX(DWORD direction) noexcept : direction_{direction} {}

    [[noreturn]] void endWith(DWORD code)
    {
        hasEnded_ = true;
        fail(code);
    }

    DWORD direction_;

private:
    bool hasEnded_ = false;
};

struct StreamParameters {
    DWORD algorithm;
    DWORD mode;
    DWORD direction;
    DWORD keyBits;
    ByteView key;
    ByteView iv;
};

// A handle is taken only while its context is among those alive in this process, so that one that was freed,
// or never made, is refused and no freed memory is read. It is a number, never the context's address.

/// Makes a context and counts it among those alive. For one of the token's ciphers this stores the key on
/// the token.
HANDLE makeStreamContext(HANDLE hCard, const StreamParameters& parameters);

/// Null when the handle is not one of those alive.
QK_SYMCTX* findStreamContext(HANDLE handle) noexcept;

/// Wipes and frees the context of a handle, if it is alive.
void endStreamContext(HANDLE handle) noexcept;

}  // namespace qk
