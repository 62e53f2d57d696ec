// The connection record behind a handle, and the locks that keep threads and processes apart.
#pragma once

#include "log/mnlog.h"
#include "platform/CriticalSection.h"
#include "platform/NamedMutex.h"

#include <array>
#include <optional>
#include <string>

namespace qk {

using DeviceSerial = std::array<BYTE, 8>;

/// One of a device's mutexes across processes, held for as long as this object lives. If the system has no
/// mutex to give, the caller goes on without it.
class DeviceMutex {
public:
    DeviceMutex(const Tracer& tracer, const std::string& name);
    ~DeviceMutex() { mutex_->unlock(); }

private:
    std::optional<platform::NamedMutex> mutex_;
};

struct CardHandle {
    /// The transport's handle. Callers of the card commands take it from here, so it comes first.
    HANDLE device = nullptr;
    std::string name;
    DeviceSerial serial{};

    /// There from QKBeginTransaction to QKEndTransaction. The connection lock guards it.
    std::optional<DeviceMutex> transaction;
};

/// Held by a thread for as long as its transaction lasts, and briefly by every handle check.
platform::CriticalSection& connectionLock() noexcept;

/// Waits while another thread holds a transaction, and refuses a null handle.
CardHandle& QK_CheckHandle(HANDLE hCard);

/// Whether the calling thread holds a transaction on the handle.
bool holdsTransaction(const CardHandle& card);

/// Take and release the device's transaction mutex; the caller holds the connection lock.
void QK_EnterCriticalSection(CardHandle& card);
void QK_LeaveCriticalSection(CardHandle& card) noexcept;

}  // namespace qk
