// Sections that another program made before the library came to them, and what Windows reports of them.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace qk::test {

struct CloseTheHandle {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnHandle = std::unique_ptr<void, CloseTheHandle>;

/// What make returns, made with the security of a descriptor string, or the default one for an empty string.
template <class Make>
OwnHandle madeWith(const char* descriptor, Make make)
{
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (*descriptor && !ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                             &converted, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, converted, FALSE};
    OwnHandle made{make(converted ? &attributes : nullptr)};
    LocalFree(converted);
    return made;
}

/// A section of that size from the paging file.
inline OwnHandle sectionMadeFirst(const std::string& name, DWORD size, const char* descriptor = "",
                                  DWORD protection = PAGE_READWRITE)
{
    return madeWith(descriptor, [&](SECURITY_ATTRIBUTES* attributes) {
        return CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, protection, 0, size, name.c_str());
    });
}

/// A section that the whole of an open file stands behind.
inline OwnHandle fileSectionMadeFirst(const std::string& name, HANDLE file, const char* descriptor = "")
{
    return madeWith(descriptor, [&](SECURITY_ATTRIBUTES* attributes) {
        return CreateFileMappingA(file, attributes, PAGE_READWRITE, 0, 0, name.c_str());
    });
}

/// A section of the image of a library that holds nothing but an array of zeros of that size, as the
/// library's file at that path; its image is larger than the array by a page of headers.
inline OwnHandle imageSectionMadeFirst(const std::string& name, const std::string& path, DWORD zeros,
                                       const char* descriptor = "")
{
    constexpr DWORD kPage = 0x1000;
    constexpr DWORD kHeaders = 0x200;
    BYTE image[kHeaders] = {};
    auto& dos = *reinterpret_cast<IMAGE_DOS_HEADER*>(image);
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = sizeof dos;
    auto& headers = *reinterpret_cast<IMAGE_NT_HEADERS32*>(image + dos.e_lfanew);
    headers.Signature = IMAGE_NT_SIGNATURE;
    IMAGE_FILE_HEADER& header = headers.FileHeader;
    header.Machine = IMAGE_FILE_MACHINE_I386;
    header.NumberOfSections = 1;
    header.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    header.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL;
    IMAGE_OPTIONAL_HEADER32& optional = headers.OptionalHeader;
    optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    optional.ImageBase = 0x10000000;
    optional.SectionAlignment = kPage;
    optional.FileAlignment = kHeaders;
    optional.MajorOperatingSystemVersion = optional.MajorSubsystemVersion = 4;
    optional.SizeOfImage = kPage + zeros;
    optional.SizeOfHeaders = kHeaders;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    auto& array = *reinterpret_cast<IMAGE_SECTION_HEADER*>(&optional + 1);
    std::memcpy(array.Name, ".bss", 4);
    array.Misc.VirtualSize = zeros;
    array.VirtualAddress = kPage;
    array.Characteristics = IMAGE_SCN_CNT_UNINITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;

    const OwnHandle file{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    DWORD written = 0;
    if (file.get() == INVALID_HANDLE_VALUE || !WriteFile(file.get(), image, sizeof image, &written, nullptr))
        return nullptr;
    return madeWith(descriptor, [&](SECURITY_ATTRIBUTES* attributes) {
        return CreateFileMappingA(file.get(), attributes, PAGE_READONLY | SEC_IMAGE, 0, 0, name.c_str());
    });
}

/// The full name that the system gives the object, such as \Sessions\1\BaseNamedObjects\name.
inline std::wstring objectNameOf(HANDLE object)
{
    using Query =
        LONG NTAPI(HANDLE object, OBJECT_INFORMATION_CLASS kind, void* answer, ULONG size, ULONG* length);
    const auto query = reinterpret_cast<Query*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    alignas(UNICODE_STRING) BYTE answer[sizeof(UNICODE_STRING) + 1024 * sizeof(wchar_t)];
    constexpr auto kName = static_cast<OBJECT_INFORMATION_CLASS>(1);
    if (!query || query(object, kName, answer, sizeof answer, nullptr) != 0)
        return {};
    const auto& name = *reinterpret_cast<const UNICODE_STRING*>(answer);
    return {name.Buffer, name.Length / sizeof(wchar_t)};
}

/// A counted text that refers to the string, for the native interface.
inline UNICODE_STRING countedText(std::wstring& text)
{
    const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return UNICODE_STRING{bytes, bytes, text.data()};
}

/// A folder of the object manager under that name, beside the object; it lasts as long as the handle.
inline OwnHandle objectFolderMadeFirst(const std::string& name, HANDLE beside)
{
    using Create = LONG NTAPI(HANDLE * folder, ACCESS_MASK access, OBJECT_ATTRIBUTES * attributes);
    const auto create = reinterpret_cast<Create*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateDirectoryObject")));
    std::wstring path = objectNameOf(beside);
    if (!create || path.empty())
        return nullptr;
    path.resize(path.rfind(L'\\') + 1);
    path.append(name.begin(), name.end());
    UNICODE_STRING text = countedText(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    constexpr ACCESS_MASK kAllAccess = STANDARD_RIGHTS_REQUIRED | 0xF;
    HANDLE folder = nullptr;
    return OwnHandle{create(&folder, kAllAccess, &attributes) == 0 ? folder : nullptr};
}

/// A symbolic link of the object manager under that name to the target's full name, beside the object; it
/// lasts as long as the handle.
inline OwnHandle linkMadeFirst(const std::string& name, std::wstring targetName, HANDLE beside)
{
    using Create = LONG NTAPI(HANDLE * link, ACCESS_MASK access, OBJECT_ATTRIBUTES * attributes,
                              UNICODE_STRING * target);
    const auto create = reinterpret_cast<Create*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateSymbolicLinkObject")));
    const std::wstring besideName = objectNameOf(beside);
    if (!create || targetName.empty() || besideName.empty())
        return nullptr;
    std::wstring linkName = besideName.substr(0, besideName.rfind(L'\\') + 1);
    linkName.append(name.begin(), name.end());
    UNICODE_STRING linkText = countedText(linkName);
    UNICODE_STRING targetText = countedText(targetName);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &linkText, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    constexpr ACCESS_MASK kAllAccess = STANDARD_RIGHTS_REQUIRED | 0x1;  // 1: to query the link
    HANDLE link = nullptr;
    return OwnHandle{create(&link, kAllAccess, &attributes, &targetText) == 0 ? link : nullptr};
}

/// A symbolic link of the object manager under that name, beside the object `beside` (else the target),
/// which lies among the named objects of this session; it lasts as long as the handle.
inline OwnHandle linkMadeFirst(const std::string& name, HANDLE target, HANDLE beside = nullptr)
{
    return linkMadeFirst(name, objectNameOf(target), beside ? beside : target);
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
