#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qk::platform {

constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateFolderMode = S_IRWXU;

/// An open file or folder, closed with this object. Closing leaves errno as it is.
class Descriptor {
public:
    Descriptor() noexcept = default;

    /// Opens a path, if relative then below a folder. What it creates is for the user alone, and no child
    /// program inherits it.
    Descriptor(const char* path, int flags, int folder = AT_FDCWD) noexcept
        : number_{openat(folder, path, flags | O_CLOEXEC | O_NOCTTY, kPrivateFileMode)}
    {}

    Descriptor(Descriptor&& other) noexcept : number_{std::exchange(other.number_, -1)} {}

    ~Descriptor()
    {
        if (!*this)
            return;
        const int error = errno;
        close(number_);
        errno = error;
    }

    explicit operator bool() const noexcept { return number_ >= 0; }
    int get() const noexcept { return number_; }

    /// All zero when nothing is open.
    struct stat status() const noexcept
    {
        struct stat found = {};
        if (*this)
            fstat(number_, &found);
        return found;
    }

private:
    int number_ = -1;
};

}  // namespace qk::platform
