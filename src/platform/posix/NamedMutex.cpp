#include "platform/NamedMutex.h"

#include "platform/System.h"
#include "platform/posix/NamedMemory.h"
#include "platform/posix/OnePerName.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace qk::platform {
namespace {

void prepareMutex(void* memory) noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// The layout of a mutex depends on the word size, so programs of different sizes must not share one.
constexpr NamedMemory::Kind kMutex{sizeof(void*) == 8 ? "mutex" : "mutex32", sizeof(pthread_mutex_t),
                                   prepareMutex};

/// A robust mutex as this process has mapped it.
class MappedMutex {
public:
    explicit MappedMutex(std::string_view name) : memory_{kMutex, name, NamedMemory::IfMissing::create} {}

    const NamedMemory& memory() const noexcept { return memory_; }

    bool lock() noexcept { return mutex() && noteLocked(pthread_mutex_lock(mutex())); }
    bool tryLock() noexcept { return mutex() && noteLocked(pthread_mutex_trylock(mutex())); }

    void unlock() noexcept
    {
        if (holder_ != threadId())
            return;
        if (--depth_ == 0)
            holder_ = kNobody;
        pthread_mutex_unlock(mutex());
    }

    /// Gives up what this thread or a dead one holds; false when another thread may still be the holder.
    bool vacate() noexcept
    {
        if (holder_ != kNobody && !tryLock())
            return false;
        while (holder_ != kNobody)
            unlock();
        return true;
    }

private:
    static constexpr DWORD kNobody = 0;

    pthread_mutex_t* mutex() const noexcept { return static_cast<pthread_mutex_t*>(memory_.data()); }

    bool noteLocked(int result) noexcept
    {
        const bool takenOver = result == EOWNERDEAD;
        if (takenOver)
            pthread_mutex_consistent(mutex());
        else if (result != 0)
            return false;

        const DWORD caller = threadId();
        const bool isFirst = holder_.exchange(caller) != caller || takenOver;
        depth_ = isFirst ? 1 : depth_ + 1;
        return true;
    }

    NamedMemory memory_;
    std::atomic<DWORD> holder_ = kNobody;
    std::atomic<unsigned> depth_ = 0;
};

}  // namespace

/// The C library links the robust mutexes that a thread holds by their addresses. All objects of one name
/// therefore share one mapping, which must outlive every hold on it.
struct NamedMutex::Native {
    explicit Native(const std::string& name) : mutex{name} {}

    OnePerName<MappedMutex> mutex;
};

NamedMutex::NamedMutex(const std::string& name, Security) : native_{std::make_unique<Native>(name)} {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::existed() const noexcept
{
    return native_->mutex.existed();
}

bool NamedMutex::lock() noexcept
{
    return native_->mutex->lock();
}

// This polls because pthread_mutex_timedlock follows the wall clock, which can be set, and because
// ThreadSanitizer misses a takeover that happens inside it.
bool NamedMutex::tryLockFor(std::chrono::milliseconds limit) noexcept
{
    constexpr std::chrono::microseconds kPause{100};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!native_->mutex->tryLock()) {
        if (!native_->mutex->memory().data() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPause);
    }
    return true;
}

void NamedMutex::unlock() noexcept
{
    native_->mutex->unlock();
}

}  // namespace qk::platform
