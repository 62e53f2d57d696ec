#include "platform/SharedSection.h"

#include "platform/CriticalSection.h"
#include "platform/Uuid.h"
#include "platform/win32/Security.h"

#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace qk::platform {
namespace {

/// A function of the system's native interface, which the import libraries do not name.
template <class Function>
Function* nativeFunction(const char* name) noexcept
{
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

/// What the system tells of a section's kind and size.
struct SectionBasicInformation {
    void* base;
    ULONG attributes;  ///< SEC_ flags
    LARGE_INTEGER size;
};

/// What a question of the system found; when it could not be answered, `reason` is the system's code.
struct Answer {
    enum class Is { yes, no, unknown };
    Is is;
    DWORD reason = ERROR_SUCCESS;

    static Answer unknown(DWORD why) noexcept { return {Is::unknown, why}; }
};

Answer answer(bool isSo) noexcept
{
    return {isSo ? Answer::Is::yes : Answer::Is::no};
}

/// Whether the section is of the kind that the library makes: committed pages that the paging file stands
/// behind, mapped where the system likes. An image is mapped whole, however large; a file's pages may wait on
/// a network or fail where no one handles it; pages that are only reserved fault when they are written.
Answer isOfOurKind(HANDLE section) noexcept
{
    using Query = LONG NTAPI(HANDLE section, int kind, void* answer, SIZE_T size, SIZE_T* length);
    constexpr int kBasicInformation = 0;
    // A based section must be mapped at its own address, which need not be free in this process. The
    // headers at hand do not name that flag.
    constexpr ULONG kBased = 0x00200000;
    constexpr ULONG kKinds = SEC_COMMIT | SEC_RESERVE | SEC_FILE | SEC_IMAGE | SEC_PROTECTED_IMAGE | kBased;
    static const auto query = nativeFunction<Query>("NtQuerySection");
    if (!query)
        return Answer::unknown(ERROR_PROC_NOT_FOUND);
    SectionBasicInformation basic{};
    if (const LONG status = query(section, kBasicInformation, &basic, sizeof basic, nullptr); status != 0)
        return Answer::unknown(static_cast<DWORD>(status));
    return answer((basic.attributes & kKinds) == SEC_COMMIT);
}

/// The full name that the system gives the object, folders of the object manager included; empty when it
/// gives none, or one longer than any that the library asks for. None when the question fails, with the
/// system's code in `reason`.
std::optional<std::wstring> objectNameOf(HANDLE object, DWORD& reason)
{
    // A name that does not fit in the room, as one that a link leads to may be, is none of the library's.
    constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
    using Query = LONG NTAPI(HANDLE object, int kind, void* answer, ULONG size, ULONG* length);
    constexpr int kNameInformation = 1;
    static const auto query = nativeFunction<Query>("NtQueryObject");
    struct {
        USHORT length;  ///< in bytes
        USHORT capacity;
        wchar_t* text;
        wchar_t room[1024];
    } answer{};
    if (!query) {
        reason = ERROR_PROC_NOT_FOUND;
        return std::nullopt;
    }
    const LONG status = query(object, kNameInformation, &answer, sizeof answer, nullptr);
    if (status == kBufferOverflow || status == kInfoLengthMismatch || status == kBufferTooSmall)
        return std::wstring{};
    if (status != 0) {
        reason = static_cast<DWORD>(status);
        return std::nullopt;
    }
    if (!answer.text)
        return std::wstring{};
    return std::wstring{answer.text, answer.length / sizeof(wchar_t)};
}

/// The folder of the object manager in which this process's names lie (its session's, or its app
/// container's), asked of an object made for the purpose under a name that nobody can have taken first.
/// None when the question fails, with the system's code in `reason`.
std::optional<std::wstring> askFolder(DWORD& reason)
{
    const std::string uuid = newUuidText();
    if (uuid.empty()) {
        reason = ERROR_GEN_FAILURE;
        return std::nullopt;
    }
    const std::string name = "Vantorel named objects " + uuid;
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (!event) {
        reason = GetLastError();
        return std::nullopt;
    }
    std::optional<std::wstring> full;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        reason = ERROR_ALREADY_EXISTS;
    else
        full = objectNameOf(event, reason);
    CloseHandle(event);
    const std::size_t end = full ? full->rfind(L'\\') : std::wstring::npos;
    if (end == std::wstring::npos) {
        if (full)
            reason = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    return full->substr(0, end + 1);
}

/// The folder, once the system has told it; until then it is asked each time, so that a passing failure
/// leaves no section unchecked for the life of the process.
std::optional<std::wstring> ownFolder(DWORD& reason)
{
    static CriticalSection lock;
    static std::wstring found;
    const std::scoped_lock hold{lock};
    if (found.empty())
        found = askFolder(reason).value_or(std::wstring{});
    if (found.empty())
        return std::nullopt;
    return found;
}

/// Whether the system names the section as it was asked for, in this process's folder, and not as one that a
/// link of the object manager under that name leads to.
Answer isNamed(HANDLE section, const std::string& name) noexcept
{
    try {
        // The system turns the name into wide characters as this does, and takes no name longer than
        // MAX_PATH.
        wchar_t asked[MAX_PATH];
        const int length =
            MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), asked, MAX_PATH);
        if (length <= 0)
            return answer(false);
        DWORD reason = ERROR_SUCCESS;
        const std::optional<std::wstring> folder = ownFolder(reason);
        const std::optional<std::wstring> full = folder ? objectNameOf(section, reason) : std::nullopt;
        if (!full)
            return Answer::unknown(reason);
        return answer(*full == *folder + std::wstring{asked, static_cast<std::size_t>(length)});
    } catch (const std::bad_alloc&) {
        return Answer::unknown(ERROR_NOT_ENOUGH_MEMORY);
    }
}

/// Whether the system's code for a failed open or creation says that no section lies under the name: none
/// does, an object of another kind does, or a link of the object manager that leads to none (to a name that
/// is gone or no path, or round in a loop). Anyone who may make objects under the name can cause these, so
/// they must not fail a wipe; every other code says that the caller could not look.
bool leadsToNoSection(DWORD error) noexcept
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_HANDLE:  // an object of another kind
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_CANT_RESOLVE_FILENAME:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct SharedSection::Native {
    /// Takes the result of the call that has just opened or created the section.
    void adopt(HANDLE result) noexcept
    {
        section.reset(result);
        if (section)
            return;
        error = GetLastError();
        failure = error == ERROR_ACCESS_DENIED ? Failure::accessDenied
                  : leadsToNoSection(error)    ? Failure::missing
                                               : Failure::other;
    }

    void create(const std::string& name, SECURITY_ATTRIBUTES* attributes) noexcept
    {
        adopt(CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE | SEC_COMMIT, 0, kSize,
                                 name.c_str()));
        existed = section && GetLastError() == ERROR_ALREADY_EXISTS;
    }

    /// A section is used only when it is of the library's kind and under the name that was asked for, which
    /// is asked before it is mapped; one that was there, with a security given, only when it is the user's
    /// own and not labelled below this process. One for which the system cannot answer is not used either,
    /// and fails as unchecked.
    void vet(const std::string& name, const SectionSecurity* security) noexcept
    {
        if (!section)
            return;
        const Answer kind = isOfOurKind(section.get());
        const Answer named = kind.is == Answer::Is::no ? kind : isNamed(section.get(), name);
        if (kind.is == Answer::Is::no || named.is == Answer::Is::no ||
            (existed && security && !security->admits(section.get())))
            refuse(ERROR_ACCESS_DENIED);
        else if (kind.is == Answer::Is::unknown || named.is == Answer::Is::unknown)
            refuse(kind.is == Answer::Is::unknown ? kind.reason : named.reason, Failure::unchecked);
    }

    void refuse(DWORD reason, Failure why = Failure::notOurs) noexcept
    {
        view.reset();
        section.reset();
        failure = why;
        error = reason;
    }

    Handle section;
    Owned<void, UnmapViewOfFile> view;
    Failure failure = Failure::none;
    DWORD error = ERROR_SUCCESS;
    bool existed = false;
    bool mapsFront = false;  ///< opened to wipe, so its size does not matter

    /// The first page, where it holds memory that may be written. Mapping more would let the maker of a huge
    /// section fail the wipe, and pages that are not committed or read-only hold no record to wipe.
    std::span<BYTE> mapFront(DWORD rights) noexcept
    {
        constexpr DWORD kWritable =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        view.reset(MapViewOfFile(section.get(), rights, 0, 0, 1));
        if (!view) {
            const DWORD reason = GetLastError();
            if (reason == ERROR_ACCESS_DENIED)
                refuse(reason);
            else
                error = reason;
            return {};
        }
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(view.get(), &region, sizeof region) < sizeof region) {
            error = GetLastError();
            view.reset();
            return {};
        }
        if (region.State != MEM_COMMIT || (region.Protect & kWritable) == 0) {
            refuse(ERROR_ACCESS_DENIED);
            return {};
        }
        return {static_cast<BYTE*>(view.get()), std::min<std::size_t>(region.RegionSize, kSize)};
    }
};

SharedSection::SharedSection(std::unique_ptr<Native> native) noexcept : native_{std::move(native)} {}
SharedSection::SharedSection(SharedSection&&) noexcept = default;
SharedSection& SharedSection::operator=(SharedSection&&) noexcept = default;
SharedSection::~SharedSection() = default;

SharedSection SharedSection::open(const std::string& name)
{
    auto native = std::make_unique<Native>();
    native->adopt(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
    native->existed = native->section != nullptr;
    const SectionSecurity security{SectionSecurity::AccessList::standard};
    native->vet(name, &security);
    return SharedSection{std::move(native)};
}

SharedSection SharedSection::openToWipe(const std::string& name)
{
    // A view for writing needs the first two rights, and the question of its kind the third.
    auto native = std::make_unique<Native>();
    native->adopt(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE, name.c_str()));
    native->existed = native->section != nullptr;
    native->mapsFront = true;
    native->vet(name, nullptr);
    return SharedSection{std::move(native)};
}

SharedSection SharedSection::create(const std::string& name, Security security)
{
    auto native = std::make_unique<Native>();
    SectionSecurity given{security == Security::standard ? SectionSecurity::AccessList::standard
                                                         : SectionSecurity::AccessList::currentUser};
    if (given.error() == ERROR_SUCCESS) {
        native->create(name, given.attributes());
        native->vet(name, &given);
    } else {
        native->failure = Failure::noDescriptor;
        native->error = given.error();
    }
    return SharedSection{std::move(native)};
}

SharedSection::Failure SharedSection::failure() const noexcept
{
    return native_ ? native_->failure : Failure::other;
}

DWORD SharedSection::systemError() const noexcept
{
    return native_ ? native_->error : ERROR_SUCCESS;
}

bool SharedSection::existed() const noexcept
{
    return native_ && native_->existed;
}

std::span<BYTE> SharedSection::map(Access access) noexcept
{
    if (!*this)
        return {};
    const DWORD rights = access == Access::write ? FILE_MAP_WRITE : FILE_MAP_READ;
    native_->view.reset();
    if (native_->mapsFront)
        return native_->mapFront(rights);
    // Asking for kSize bytes, not for the whole section, is what refuses a smaller one.
    native_->view.reset(MapViewOfFile(native_->section.get(), rights, 0, 0, kSize));
    if (!native_->view) {
        const DWORD reason = GetLastError();
        if (native_->existed)
            native_->refuse(reason);
        else
            native_->error = reason;
        return {};
    }
    return {static_cast<BYTE*>(native_->view.get()), kSize};
}

void SharedSection::flush() noexcept
{
    if (native_ && native_->view)
        FlushViewOfFile(native_->view.get(), 0);
}

}  // namespace qk::platform
