#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qk::platform {

/// Memory that the processes of one user share under a name: what named mutexes and sections are made of.
///
/// The memory is a System V segment that is marked for removal from the start. The kernel therefore frees it
/// when its last holder lets go or is killed, and nobody can cut it short. The name is a file in the object
/// folder that holds the segment's id; the last holder removes it, or else the next process that starts.
class NamedMemory {
public:
    /// What kind of object the memory is. Each kind has names of its own.
    struct Kind {
        const char* name;
        std::size_t size;

        /// Sets up new memory, which is all zero, before anyone else can find it. May be null.
        void (*prepare)(void* memory) noexcept;
    };
    enum class IfMissing { fail, create };

    NamedMemory(const Kind& kind, std::string_view name, IfMissing ifMissing);
    ~NamedMemory();
    NamedMemory(const NamedMemory&) = delete;
    NamedMemory& operator=(const NamedMemory&) = delete;

    /// Readable and writable; null on failure, for which error() is the errno value.
    void* data() const noexcept { return data_; }
    int error() const noexcept { return error_; }
    bool existed() const noexcept { return existed_; }

private:
    void* obtain(const Kind& kind, IfMissing ifMissing) noexcept;

    std::string fileName_;
    std::size_t size_;
    void* data_ = nullptr;
    int error_ = 0;
    bool existed_ = false;
};

}  // namespace qk::platform
