#include "platform/CriticalSection.h"

#include <windows.h>

#include <new>

namespace qk::platform {
namespace {

CRITICAL_SECTION* sectionIn(std::byte* storage) noexcept
{
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

CriticalSection::CriticalSection() noexcept
{
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof native_);
    InitializeCriticalSection(new (native_) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(sectionIn(native_));
}

void CriticalSection::lock() noexcept
{
    EnterCriticalSection(sectionIn(native_));
}

void CriticalSection::unlock() noexcept
{
    LeaveCriticalSection(sectionIn(native_));
}

}  // namespace qk::platform
