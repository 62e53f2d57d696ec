#pragma once

#include "base/Bytes.h"
#include "base/Failure.h"

#include <cstring>

namespace qk {

/// A caller's buffer and length under the output-buffer rule: a null buffer asks for the length, and a
/// short one is refused with the needed length written back.
class OutputBuffer {
public:
    OutputBuffer(void* data, DWORD& length, DWORD codeWhenShort = ERROR_NOT_ENOUGH_MEMORY) noexcept
        : data_{static_cast<BYTE*>(data)}, length_{length}, codeWhenShort_{codeWhenShort}
    {}

    /// Answers a size query with false, and fails for a short buffer. True leaves the length as it is.
    bool hasRoomFor(std::size_t needed)
    {
        if (data_ && length_ >= needed)
            return true;
        length_ = static_cast<DWORD>(needed);
        require(!data_, codeWhenShort_);
        return false;
    }

    void deliver(ByteView bytes)
    {
        if (!hasRoomFor(bytes.size()))
            return;
        if (!bytes.empty())
            std::memmove(data_, bytes.data(), bytes.size());
        length_ = lengthOf(bytes);
        delivered_ = bytes.size();
    }

    /// What has been copied, and so all that a trace line may show of the buffer.
    ByteView delivered() const noexcept { return {data_, delivered_}; }

private:
    BYTE* data_;
    DWORD& length_;
    DWORD codeWhenShort_;
    std::size_t delivered_ = 0;
};

}  // namespace qk
