#pragma once

#include <cstddef>

namespace qk::platform {

/// A lock among the threads of one process, recursive for its holder. It suits std::scoped_lock.
class CriticalSection {
public:
    CriticalSection() noexcept;
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    alignas(std::max_align_t) std::byte native_[64];
};

}  // namespace qk::platform
