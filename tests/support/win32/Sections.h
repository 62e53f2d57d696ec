// Sections that another program made before the library came to them, and what Windows reports of them.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>

namespace qk::test {

struct CloseTheHandle {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnHandle = std::unique_ptr<void, CloseTheHandle>;

/// A section of that size, with the security of a descriptor string, or the default one for an empty string.
inline OwnHandle sectionMadeFirst(const std::string& name, DWORD size, const char* descriptor = "",
                                  DWORD protection = PAGE_READWRITE)
{
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (*descriptor && !ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                             &converted, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, converted, FALSE};
    OwnHandle section{CreateFileMappingA(INVALID_HANDLE_VALUE, converted ? &attributes : nullptr, protection,
                                         0, size, name.c_str())};
    LocalFree(converted);
    return section;
}

/// The last part of a label's SID, which is its level; the integrity level of a token is such a SID too.
inline DWORD levelOf(PSID label)
{
    return *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1);
}

/// What Windows reports of an object's owner and label.
struct OwnerAndLabel {
    explicit OwnerAndLabel(HANDLE object)
    {
        PSID ownerSid = nullptr;
        ACL* labels = nullptr;
        if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                            &ownerSid, nullptr, nullptr, &labels, &descriptor) != ERROR_SUCCESS)
            return;
        owner = ownerSid;
        void* entry = nullptr;
        if (labels && labels->AceCount == 1 && GetAce(labels, 0, &entry))
            label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
    }
    ~OwnerAndLabel() { LocalFree(descriptor); }
    OwnerAndLabel(const OwnerAndLabel&) = delete;
    OwnerAndLabel& operator=(const OwnerAndLabel&) = delete;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    SYSTEM_MANDATORY_LABEL_ACE* label = nullptr;
};

/// This process's user, and its integrity level where the system has one.
struct ThisProcess {
    ThisProcess()
    {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, &user, sizeof user, &size);
        if (GetTokenInformation(token, TokenIntegrityLevel, &integrity, sizeof integrity, &size))
            level = levelOf(integrity.header.Label.Sid);
        CloseHandle(token);
    }

    PSID sid() { return user.header.User.Sid; }

    struct {
        TOKEN_USER header;
        BYTE room[SECURITY_MAX_SID_SIZE];
    } user{};
    struct {
        TOKEN_MANDATORY_LABEL header;
        BYTE room[SECURITY_MAX_SID_SIZE];
    } integrity{};
    std::optional<DWORD> level;
};

}  // namespace qk::test
