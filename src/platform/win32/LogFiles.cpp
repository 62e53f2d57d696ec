#include "platform/LogFiles.h"

#include "platform/CriticalSection.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/win32/LogSecurity.h"
#include "platform/win32/Security.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace qk::platform {
namespace {

constexpr unsigned kLogNameResource = 65000;

std::string mnlog_GetIEWriteableFolder()
{
    constexpr GUID kInternetCache = {
        0x352481E8, 0x33BE, 0x4251, {0xBA, 0x85, 0x60, 0x07, 0xCA, 0xED, 0xCF, 0x9D}};

    // By its full path: where the browser is not installed, a search would end in the current folder.
    const Module browser{joinPath(systemFolder(), "ieframe.dll")};
    const auto getFolder = browser.find<HRESULT WINAPI(const GUID&, wchar_t**)>("IEGetWriteableFolderPath");
    wchar_t* answer = nullptr;
    if (!getFolder || FAILED(getFolder(kInternetCache, &answer)))
        return {};

    const Owned<wchar_t, CoTaskMemFree> wideFolder{answer};
    char folder[MAX_PATH];
    return WideCharToMultiByte(CP_ACP, 0, wideFolder.get(), -1, folder, MAX_PATH, nullptr, nullptr) ? folder
                                                                                                    : "";
}

std::string cacheFolderInRegistry()
{
    constexpr const char* kShellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return {};
    const Owned<std::remove_pointer_t<HKEY>, RegCloseKey> key{opened};

    // A value need not be terminated, so the last character stays out of its reach.
    char folder[MAX_PATH] = {};
    DWORD size = MAX_PATH - 1;
    const LSTATUS result =
        RegQueryValueExA(key.get(), "Cache", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size);
    return result == ERROR_SUCCESS ? folder : "";
}

std::string mnlog_GetShellCacheFolder()
{
    char answer[MAX_PATH] = {};
    const std::string folder =
        SHGetSpecialFolderPathA(nullptr, answer, CSIDL_INTERNET_CACHE, FALSE) ? answer : "";
    return folder.empty() || folder.ends_with(kPathSeparator) ? cacheFolderInRegistry() : folder;
}

/// While it lives, the thread acts as the process, whoever it impersonates, since the log belongs to the
/// process. A thread that cannot take its token along stays as it is and is refused; one that cannot take it
/// up again ends the process, which it would otherwise serve with the process's rights.
class AsProcess {
public:
    AsProcess() noexcept
    {
        HANDLE token = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &token)) {
            acting_ = GetLastError() == ERROR_NO_TOKEN;
            return;
        }
        impersonation_.reset(token);
        acting_ = RevertToSelf();
    }

    ~AsProcess()
    {
        if (impersonation_ && !SetThreadToken(nullptr, impersonation_.get())) {
            OutputDebugStringA("mnlog: the thread cannot act for its client again; the process ends\n");
            TerminateProcess(GetCurrentProcess(), ERROR_CANNOT_IMPERSONATE);
            std::abort();
        }
    }

    AsProcess(const AsProcess&) = delete;
    AsProcess& operator=(const AsProcess&) = delete;

    explicit operator bool() const noexcept { return acting_; }

private:
    Handle impersonation_;
    bool acting_ = false;
};

/// Where a file lies: while a path leads to the same volume and index, it leads to the same file.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& status) noexcept
{
    return {status.dwVolumeSerialNumber, status.nFileIndexHigh, status.nFileIndexLow};
}

/// The log files that this process made, by path.
class MadeFiles {
public:
    std::optional<FileIdentity> find(const std::string& path) noexcept
    {
        const std::scoped_lock lock{lock_};
        const auto found = files_.find(path);
        return found == files_.end() ? std::nullopt : std::optional{found->second};
    }

    void record(const std::string& path, FileIdentity identity)
    {
        const std::scoped_lock lock{lock_};
        files_.insert_or_assign(path, identity);
    }

private:
    CriticalSection lock_;
    std::map<std::string, FileIdentity, std::less<>> files_;
};

/// Never destroyed, since lines may still come while the library's other objects go.
MadeFiles& madeFiles()
{
    static MadeFiles& files = *new MadeFiles;
    return files;
}

/// A final component that is a reparse point is opened itself, not what it leads to. Links above it may still
/// lead to a named pipe, whose server learns who opened it but may not act as the process. (The flag that
/// asks for that has the value that also asks not to recall a file from offline storage.)
Handle openFile(const char* path, DWORD access, DWORD sharing, DWORD disposition,
                SECURITY_ATTRIBUTES* security = nullptr, DWORD flags = FILE_ATTRIBUTE_NORMAL) noexcept
{
    const HANDLE file = CreateFileA(
        path, access, sharing, security, disposition,
        flags | FILE_FLAG_OPEN_REPARSE_POINT | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    return Handle{file == INVALID_HANDLE_VALUE ? nullptr : file};
}

/// What GetFileAttributesA tells of a file or folder, from an open that asks for identification only.
DWORD attributesOf(const std::string& path) noexcept
{
    const Handle file =
        openFile(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, nullptr, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION status;
    return file && GetFileInformationByHandle(file.get(), &status) ? status.dwFileAttributes
                                                                   : INVALID_FILE_ATTRIBUTES;
}

Handle openLogFile(const std::string& path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE,
                   SECURITY_ATTRIBUTES* security = nullptr) noexcept
{
    return openFile(path.c_str(), access, FILE_SHARE_READ, disposition, security);
}

/// The folder's own name, so that the system is asked about a link and not what it leads to.
std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.ends_with(kPathSeparator) && !path.ends_with(":\\"))
        path.pop_back();
    return path;
}

/// Where the last component begins. The second byte of a Chinese character may look like a backslash.
std::size_t nameStart(const std::string& path) noexcept
{
    std::size_t start = 0;
    for (const char* at = path.c_str(); *at != '\0'; at = CharNextA(at))
        if (*at == kPathSeparator)
            start = at - path.c_str() + 1;
    return start;
}

/// Where the system says that an open file or folder lies, whatever links led to it; empty when it does not
/// say.
std::string finalPath(const Handle& file) noexcept
{
    try {
        std::string path(MAX_PATH, '\0');
        for (;;) {
            const DWORD length =
                GetFinalPathNameByHandleA(file.get(), path.data(), path.size(), VOLUME_NAME_DOS);
            const bool fits = length < path.size();
            path.resize(length);
            if (fits)
                return path;
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

/// Where the folder of a path lies; empty unless it is a folder and no link.
std::string finalFolder(const std::string& path)
{
    const std::string folder = withoutTrailingSeparators(path.substr(0, nameStart(path)));
    const Handle handle =
        openFile(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, nullptr, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION status;
    return handle && GetFileInformationByHandle(handle.get(), &status) &&
                   (status.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                       FILE_ATTRIBUTE_DIRECTORY
               ? finalPath(handle)
               : "";
}

/// A file of that name, whoever made it, is left alone. The folder may have become a link since it was
/// checked, even one to a place where a link of the object manager chooses the file's name: a file that lies
/// anywhere but in the folder, under its own name, is deleted again.
Handle makeLogFile(const std::string& path)
{
    LogSecurity security = LogSecurity::forFile();
    const std::string folder = security.attributes() ? finalFolder(path) : "";
    // Made before the file, so that nothing can fail between its creation and the check that may delete it.
    const std::string expected = folder.empty() ? "" : joinPath(folder, path.substr(nameStart(path)));
    Handle file = expected.empty() ? Handle{}
                                   : openLogFile(path, CREATE_NEW, GENERIC_READ | GENERIC_WRITE | DELETE,
                                                 security.attributes());
    if (!file)
        return {};
    if (finalPath(file) != expected) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
        return {};
    }
    BY_HANDLE_FILE_INFORMATION status;
    if (!GetFileInformationByHandle(file.get(), &status))
        return {};
    madeFiles().record(path, identityOf(status));
    return file;
}

bool writeWhole(const Handle& file, std::string_view text) noexcept
{
    DWORD written = 0;
    return text.empty() ||
           (WriteFile(file.get(), text.data(), text.size(), &written, nullptr) && written == text.size());
}

bool moveTo(DWORD origin, const Handle& file) noexcept
{
    return SetFilePointerEx(file.get(), {}, nullptr, origin);
}

bool makeEmpty(const Handle& file) noexcept
{
    return moveTo(FILE_BEGIN, file) && SetEndOfFile(file.get());
}

}  // namespace

std::string logNameResource()
{
    if (!GetProcAddress(LoadLibraryA("Kernel32.dll"), "GetModuleHandleExA"))
        return {};
    OutputDebugStringA("success load Kernel32.dll and GetModuleHandleExA");
    return stringResource(kLogNameResource);
}

std::string defaultLogFolder()
{
    return "c:\\mnlog";
}

std::string temporaryFolder()
{
    const std::string folder = askForPath([](char* path, DWORD size) { return GetTempPathA(size, path); });
    return folder.size() < MAX_PATH - 1 ? folder : "";
}

std::string protectedModeFolder()
{
    const AsProcess asProcess;
    return asProcess && windowsMajorVersion() >= kProtectedModeVersion ? mnlog_GetIEWriteableFolder() : "";
}

std::string internetCacheFolder()
{
    const AsProcess asProcess;
    if (!asProcess)
        return {};
    return windowsMajorVersion() >= kProtectedModeVersion ? mnlog_GetIEWriteableFolder()
                                                          : mnlog_GetShellCacheFolder();
}

bool ensureFolder(const std::string& path)
{
    const AsProcess asProcess;
    if (!asProcess)
        return false;
    const std::string folder = withoutTrailingSeparators(path);
    if (attributesOf(folder) == INVALID_FILE_ATTRIBUTES) {
        LogSecurity security = LogSecurity::forFolder();
        if (security.attributes() && CreateDirectoryA(folder.c_str(), security.attributes()))
            return true;
    }
    // Someone else may have made it meanwhile, and made it a link to where they like.
    const DWORD attributes = attributesOf(folder);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               FILE_ATTRIBUTE_DIRECTORY;
}

bool createLogFile(const std::string& path, std::string_view probe) noexcept
{
    try {
        const AsProcess asProcess;
        const Handle file = asProcess ? makeLogFile(path) : Handle{};
        return file && writeWhole(file, probe) && makeEmpty(file);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool appendToLogFile(const std::string& path, std::string_view text, std::uint32_t sizeLimit) noexcept
{
    try {
        const AsProcess asProcess;
        if (!asProcess)
            return false;
        // In a folder that others can change, anything may have taken the file's place since the last text.
        const std::optional<FileIdentity> made = madeFiles().find(path);
        const Handle file = made ? openLogFile(path, OPEN_EXISTING) : makeLogFile(path);
        BY_HANDLE_FILE_INFORMATION status;
        if (!file || !GetFileInformationByHandle(file.get(), &status) ||
            (made && identityOf(status) != *made))
            return false;
        const bool isFull = status.nFileSizeHigh != 0 || status.nFileSizeLow > sizeLimit;
        return (isFull ? makeEmpty(file) : moveTo(FILE_END, file)) && writeWhole(file, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void appendToNoteFile(std::string_view text) noexcept
{
    // The security applies only when the file is made; one that exists takes text only as a plain file.
    const AsProcess asProcess;
    LogSecurity security = LogSecurity::forFile();
    if (!asProcess || !security.attributes())
        return;
    const Handle file = openFile("c:\\loglog.txt", FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, security.attributes());
    BY_HANDLE_FILE_INFORMATION status;
    if (file && GetFileInformationByHandle(file.get(), &status) &&
        (status.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        status.nNumberOfLinks == 1)
        writeWhole(file, text);
}

}  // namespace qk::platform
