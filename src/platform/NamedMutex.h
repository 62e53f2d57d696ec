#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qk::platform {

/// A lock that every process finds by its name. It belongs to the thread that took it, is recursive for
/// that thread, and is taken over when its holder ends. Any text is safe as a name, though Windows
/// provides no mutex for most that hold a backslash.
///
/// A mutex that the system could not provide is no error here: locking it fails at once.
class NamedMutex {
public:
    enum class Security {
        standard,  ///< the system's default for this process
        open,      ///< on Windows, every user and every integrity level may use it
    };

    /// Creates the mutex, not owned, or opens it when it exists. Its holder unlocks it before ending it.
    NamedMutex(const std::string& name, Security security);
    ~NamedMutex();

    /// Whether the mutex was there before this object opened it.
    bool existed() const noexcept;

    /// Waits without limit; false when there is no mutex to wait for.
    bool lock() noexcept;
    bool tryLockFor(std::chrono::milliseconds limit) noexcept;

    /// Does nothing when the calling thread is not the holder.
    void unlock() noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace qk::platform
