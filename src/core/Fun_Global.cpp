#include "core/Fun_Global.h"

#include "base/Failure.h"

#include <mutex>

namespace qk {
namespace {

platform::CriticalSection g_connectionLock;

}  // namespace

DeviceMutex::DeviceMutex(const Tracer& tracer, const std::string& name)
{
    tracer.trace("before CreateMutex_SD");
    mutex_.emplace(name, platform::NamedMutex::Security::open);
    if (mutex_->existed())
        tracer.trace("CreateMutex_SD ERROR_ALREADY_EXISTS");
    mutex_->lock();
    tracer.trace("after WaitForSingleObject");
}

platform::CriticalSection& connectionLock() noexcept
{
    return g_connectionLock;
}

CardHandle& QK_CheckHandle(HANDLE hCard)
{
    const std::scoped_lock lock{g_connectionLock};
    requireArgument(hCard);
    return *static_cast<CardHandle*>(hCard);
}

bool holdsTransaction(const CardHandle& card)
{
    const std::scoped_lock lock{g_connectionLock};
    return card.transaction.has_value();
}

void QK_EnterCriticalSection(CardHandle& card)
{
    card.transaction.emplace(Tracer{}, card.name + "_Vantorel_Mutex_Name_5.0");
}

void QK_LeaveCriticalSection(CardHandle& card) noexcept
{
    Tracer{}.trace("QK_LeaveCriticalSection");
    card.transaction.reset();
}

}  // namespace qk
