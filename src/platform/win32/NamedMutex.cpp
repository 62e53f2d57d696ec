#include "platform/NamedMutex.h"

#include "platform/win32/Security.h"

#include <algorithm>

namespace qk::platform {
namespace {

bool waitFor(const Handle& mutex, DWORD milliseconds) noexcept
{
    const DWORD result = WaitForSingleObject(mutex.get(), milliseconds);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

}  // namespace

struct NamedMutex::Native {
    Handle mutex;
    bool existed = false;
};

NamedMutex::NamedMutex(const std::string& name, Security security) : native_{std::make_unique<Native>()}
{
    native_->mutex = security == Security::open ? CreateMutex_SD(nullptr, false, name.c_str())
                                                : Handle{CreateMutexA(nullptr, FALSE, name.c_str())};
    native_->existed = GetLastError() == ERROR_ALREADY_EXISTS;
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::existed() const noexcept
{
    return native_->existed;
}

bool NamedMutex::lock() noexcept
{
    return waitFor(native_->mutex, INFINITE);
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds limit) noexcept
{
    return waitFor(native_->mutex, static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1)));
}

void NamedMutex::unlock() noexcept
{
    ReleaseMutex(native_->mutex.get());
}

}  // namespace qk::platform
