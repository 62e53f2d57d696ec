#include "platform/CriticalSection.h"

#include <mutex>
#include <new>

namespace qk::platform {
namespace {

std::recursive_mutex& mutexIn(std::byte* storage) noexcept
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

}  // namespace

CriticalSection::CriticalSection() noexcept
{
    static_assert(sizeof(std::recursive_mutex) <= sizeof native_);
    new (native_) std::recursive_mutex;
}

CriticalSection::~CriticalSection()
{
    mutexIn(native_).~recursive_mutex();
}

void CriticalSection::lock() noexcept
{
    mutexIn(native_).lock();
}

void CriticalSection::unlock() noexcept
{
    mutexIn(native_).unlock();
}

}  // namespace qk::platform
