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

/// An integrity level is the last part of its SID; a label without one is the lowest.
DWORD levelOf(PSID label) noexcept
{
    const UCHAR parts = *GetSidSubAuthorityCount(label);
    return parts == 0 ? SECURITY_MANDATORY_UNTRUSTED_RID : *GetSidSubAuthority(label, parts - 1);
}

DWORD levelIn(ACL* labels) noexcept
{
    for (WORD index = 0; labels && index < labels->AceCount; ++index) {
        void* entry = nullptr;
        if (GetAce(labels, index, &entry) &&
            static_cast<ACE_HEADER*>(entry)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            return levelOf(&static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry)->SidStart);
    }
    return SECURITY_MANDATORY_MEDIUM_RID;
}

}  // namespace

Handle callerToken() noexcept
{
    HANDLE opened = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &opened) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return Handle{};
    return Handle{opened};
}

std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size))
        information.clear();
    return information;
}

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
    // As for the sections, the token tells whether the system has levels: the version may be a compatibility
    // mode's, or that of a newer system that the host's manifest names.
    const Handle token = callerToken();
    if (mutex && token && !tokenInformation(token.get(), TokenIntegrityLevel).empty())
        QK_SetLowIntegrityLabel(mutex.get());
    SetLastError(creationResult);
    return mutex;
}

SectionSecurity::SectionSecurity(AccessList accessList)
{
    // Not every failing call leaves a code, and a security that is half built must never pass for whole.
    if (!build(accessList))
        error_ = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
}

bool SectionSecurity::build(AccessList accessList)
{
    const Handle token = callerToken();
    if (!token)
        return false;
    user_ = tokenInformation(token.get(), TokenUser);
    if (user_.empty())
        return false;
    // The token says whether the system has levels, as the version cannot: a program in compatibility mode
    // is told an older one. A system without levels does not know the question; any other failure leaves
    // the caller's level unread.
    level_ = tokenInformation(token.get(), TokenIntegrityLevel);
    if (level_.empty() && GetLastError() != ERROR_INVALID_PARAMETER)
        return false;

    // A process of an elevated administrator would otherwise give its sections to the administrators.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, user(), FALSE))
        return false;
    if (accessList == AccessList::currentUser) {
        accessList_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user()));
        auto* list = reinterpret_cast<ACL*>(accessList_.data());
        if (!InitializeAcl(list, accessList_.size(), ACL_REVISION) ||
            !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, user()) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE))
            return false;
    }
    return level_.empty() || addLabel();
}

bool SectionSecurity::addLabel()
{
    const PSID sid = level();
    const auto size = static_cast<WORD>(offsetof(SYSTEM_MANDATORY_LABEL_ACE, SidStart) + GetLengthSid(sid));
    std::vector<BYTE> entryBytes(size);
    auto* entry = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entryBytes.data());
    entry->Header = {SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0, size};
    entry->Mask = SYSTEM_MANDATORY_LABEL_NO_READ_UP | SYSTEM_MANDATORY_LABEL_NO_WRITE_UP;

    labels_.resize(sizeof(ACL) + size);
    auto* list = reinterpret_cast<ACL*>(labels_.data());
    return CopySid(GetLengthSid(sid), &entry->SidStart, sid) &&
           InitializeAcl(list, labels_.size(), ACL_REVISION) &&
           AddAce(list, ACL_REVISION, MAXDWORD, entry, size) &&
           SetSecurityDescriptorSacl(&descriptor_, TRUE, list, FALSE);
}

bool SectionSecurity::admits(HANDLE section) const noexcept
{
    if (error_ != ERROR_SUCCESS)
        return false;
    PSID owner = nullptr;
    ACL* labels = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    const SECURITY_INFORMATION asked =
        OWNER_SECURITY_INFORMATION | (level_.empty() ? 0 : LABEL_SECURITY_INFORMATION);
    if (GetSecurityInfo(section, SE_KERNEL_OBJECT, asked, &owner, nullptr, nullptr, &labels, &found) !=
        ERROR_SUCCESS)
        return false;
    const LocalMemory<void> held{found};
    return owner && EqualSid(owner, user()) && (level_.empty() || levelIn(labels) >= levelOf(level()));
}

}  // namespace qk::platform
