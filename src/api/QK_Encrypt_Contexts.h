// What stands behind the handle of a stream: one small class for each kind of cipher.
#pragma once

#include "base/Bytes.h"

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

    /// Pads or unpads what was held back. It may be called again after a failure.
    virtual void finish(HANDLE hCard, BYTE* output, DWORD& length) = 0;

protected:
    explicit QK_SYMCTX(DWORD direction) noexcept : direction_{direction} {}

    DWORD direction_;
};

struct StreamParameters {
    DWORD algorithm;
    DWORD mode;
    DWORD direction;
    DWORD keyBits;
    ByteView key;
    ByteView iv;
};

/// For one of the token's ciphers this stores the key on the token.
std::unique_ptr<QK_SYMCTX> makeStreamContext(HANDLE hCard, const StreamParameters& parameters);

}  // namespace qk
