#include "platform/SharedSection.h"

#include "platform/win32/Security.h"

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

/// Whether the section is of the kind that the library makes: committed pages that the paging file stands
/// behind. An image is mapped whole, however large; a file's pages may wait on a network or fail where no
/// one handles it; pages that are only reserved fault when they are written.
bool isOfOurKind(HANDLE section) noexcept
{
    using Query = LONG NTAPI(HANDLE section, int kind, void* answer, SIZE_T size, SIZE_T* length);
    constexpr int kBasicInformation = 0;
    constexpr ULONG kKinds = SEC_COMMIT | SEC_RESERVE | SEC_FILE | SEC_IMAGE | SEC_PROTECTED_IMAGE;
    static const auto query = nativeFunction<Query>("NtQuerySection");
    SectionBasicInformation basic{};
    return query && query(section, kBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
           (basic.attributes & kKinds) == SEC_COMMIT;
}

/// Whether the system names the section as it was asked for, and not as one that a link of the object manager
/// under that name leads to.
bool isNamed(HANDLE section, const std::string& name) noexcept
{
    using Query = LONG NTAPI(HANDLE object, int kind, void* answer, ULONG size, ULONG* length);
    constexpr int kNameInformation = 1;
    static const auto query = nativeFunction<Query>("NtQueryObject");
    // The system turns the name into wide characters as this does, and takes no name longer than MAX_PATH.
    wchar_t asked[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), name.size(), asked, MAX_PATH);
    struct {
        USHORT length;  ///< in bytes
        USHORT capacity;
        wchar_t* text;
        wchar_t room[1024];  ///< for the name's folder too
    } answer{};
    if (length <= 0 || !query || query(section, kNameInformation, &answer, sizeof answer, nullptr) != 0)
        return false;
    const std::wstring_view given{answer.text, answer.length / sizeof(wchar_t)};
    return given.substr(given.rfind(L'\\') + 1) == std::wstring_view{asked, static_cast<std::size_t>(length)};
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
        failure = error == ERROR_ACCESS_DENIED ? Failure::accessDenied : Failure::other;
    }

    void create(const std::string& name, SECURITY_ATTRIBUTES* attributes) noexcept
    {
        adopt(CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE | SEC_COMMIT, 0, kSize,
                                 name.c_str()));
        existed = section && GetLastError() == ERROR_ALREADY_EXISTS;
    }

    /// A section is used only when it is of the library's kind and under the name that was asked for, which
    /// is asked before it is mapped; one that was there, with a security given, only when it is the user's
    /// own and not labelled below this process.
    void vet(const std::string& name, const SectionSecurity* security) noexcept
    {
        if (section && (!isOfOurKind(section.get()) || !isNamed(section.get(), name) ||
                        (existed && security && !security->admits(section.get()))))
            refuse(ERROR_ACCESS_DENIED);
    }

    void refuse(DWORD reason) noexcept
    {
        view.reset();
        section.reset();
        failure = Failure::notOurs;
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
        if (VirtualQuery(view.get(), &region, sizeof region) < sizeof region || region.State != MEM_COMMIT ||
            (region.Protect & kWritable) == 0) {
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
