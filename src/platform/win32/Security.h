// Who may use the kernel objects that this library creates.
#pragma once

#include "platform/win32/Handles.h"

#include <vector>

namespace qk::platform {

/// Protected mode and its integrity levels came with this major version of Windows.
constexpr DWORD kProtectedModeVersion = 6;

DWORD windowsMajorVersion() noexcept;

/// Lets processes of low integrity write to the object. Returns the system's result, or 0 without a label.
DWORD QK_SetLowIntegrityLabel(HANDLE object) noexcept;

/// Creates or opens a mutex; without attributes, one that every user and integrity level may use. The
/// last-error value is that of the creation.
Handle CreateMutex_SD(SECURITY_ATTRIBUTES* attributes, bool initialOwner, const char* name) noexcept;

/// Security attributes whose access list admits the current user alone.
class CurrentUserOnly {
public:
    CurrentUserOnly();
    CurrentUserOnly(const CurrentUserOnly&) = delete;
    CurrentUserOnly& operator=(const CurrentUserOnly&) = delete;

    /// The system's code when the attributes could not be built, else 0.
    DWORD error() const noexcept { return error_; }
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    bool build();

    std::vector<BYTE> accessList_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace qk::platform
