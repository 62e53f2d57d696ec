#include "platform/win32/Security.h"

#include <aclapi.h>
#include <sddl.h>

namespace qk::platform {
namespace {

/// A null list admits everyone.
bool describe(SECURITY_DESCRIPTOR& descriptor, ACL* accessList) noexcept
{
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, accessList, FALSE);
}

}  // namespace

DWORD windowsMajorVersion() noexcept
{
    return LOBYTE(LOWORD(GetVersion()));
}

DWORD QK_SetLowIntegrityLabel(HANDLE object) noexcept
{
    constexpr const char* kLowNoWriteUp = "S:(ML;;NW;;;LW)";
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kLowNoWriteUp, SDDL_REVISION_1, &converted,
                                                              nullptr))
        return ERROR_SUCCESS;
    const LocalMemory<void> descriptor{converted};

    ACL* label = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorSacl(descriptor.get(), &present, &label, &defaulted))
        return ERROR_SUCCESS;
    return SetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                           label);
}

Handle CreateMutex_SD(SECURITY_ATTRIBUTES* attributes, bool initialOwner, const char* name) noexcept
{
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES everyone = {sizeof everyone, &descriptor, TRUE};
    if (!attributes && describe(descriptor, nullptr))
        attributes = &everyone;

    Handle mutex{CreateMutexA(attributes, initialOwner, name)};
    const DWORD creationResult = GetLastError();
    if (mutex && windowsMajorVersion() == kProtectedModeVersion)
        QK_SetLowIntegrityLabel(mutex.get());
    SetLastError(creationResult);
    return mutex;
}

CurrentUserOnly::CurrentUserOnly()
{
    if (!build())
        error_ = GetLastError();
}

bool CurrentUserOnly::build()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const Handle token{opened};

    struct {
        TOKEN_USER header;
        BYTE roomForSid[SECURITY_MAX_SID_SIZE];
    } user;
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, &user, sizeof user, &size))
        return false;

    const PSID sid = user.header.User.Sid;
    accessList_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* list = reinterpret_cast<ACL*>(accessList_.data());
    return InitializeAcl(list, accessList_.size(), ACL_REVISION) &&
           AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) && describe(descriptor_, list);
}

}  // namespace qk::platform
