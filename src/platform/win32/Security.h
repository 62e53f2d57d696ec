// Who may use the kernel objects that this library creates.
#pragma once

#include "platform/win32/Handles.h"

#include <vector>

namespace qk::platform {

/// Protected mode and its integrity levels came with this major version of Windows.
constexpr DWORD kProtectedModeVersion = 6;

DWORD windowsMajorVersion() noexcept;

/// The token that the calling thread acts with: the one that it impersonates, else the process's. Null when
/// neither can be opened.
Handle callerToken() noexcept;

/// What the token says of itself; empty when it says nothing.
std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind);

/// Lets processes of low integrity write to the object. Returns the system's result, or 0 without a label.
DWORD QK_SetLowIntegrityLabel(HANDLE object) noexcept;

/// Creates or opens a mutex; without attributes, one that every user and integrity level may use. The
/// last-error value is that of the creation.
Handle CreateMutex_SD(SECURITY_ATTRIBUTES* attributes, bool initialOwner, const char* name) noexcept;

/// Who may use the sections that this process shares: the caller's user and, where the caller's token has an
/// integrity level, processes of that level or above. The caller is the token that the thread acts with.
class SectionSecurity {
public:
    enum class AccessList { standard, currentUser };

    explicit SectionSecurity(AccessList accessList);
    SectionSecurity(const SectionSecurity&) = delete;
    SectionSecurity& operator=(const SectionSecurity&) = delete;

    /// The system's code when the caller's user or level could not be read, else 0.
    DWORD error() const noexcept { return error_; }

    /// For a new section: owned by the user and labelled with the caller's level, no read up and no write
    /// up; with AccessList::currentUser, an access list that admits the user alone.
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

    /// Whether a section that was there is owned by the user and labelled no lower than the caller. A
    /// section without a label counts as medium, as it does for Windows. Without the caller's user and level,
    /// none is.
    bool admits(HANDLE section) const noexcept;

private:
    bool build(AccessList accessList);
    bool addLabel();
    PSID user() const noexcept { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
    PSID level() const noexcept
    {
        return reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(level_.data())->Label.Sid;
    }

    std::vector<BYTE> user_;   ///< TOKEN_USER
    std::vector<BYTE> level_;  ///< TOKEN_MANDATORY_LABEL, empty where the system has no integrity levels
    std::vector<BYTE> accessList_;
    std::vector<BYTE> labels_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace qk::platform
