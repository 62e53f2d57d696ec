#include "platform/LogFiles.h"

#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/win32/Security.h"

#include <objbase.h>
#include <shlobj.h>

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

Handle openFile(const char* path, DWORD access, DWORD sharing, DWORD disposition) noexcept
{
    const HANDLE file =
        CreateFileA(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle{file == INVALID_HANDLE_VALUE ? nullptr : file};
}

Handle openLogFile(const std::string& path, DWORD disposition) noexcept
{
    return openFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, disposition);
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
    return windowsMajorVersion() >= kProtectedModeVersion ? mnlog_GetIEWriteableFolder() : "";
}

std::string internetCacheFolder()
{
    return windowsMajorVersion() >= kProtectedModeVersion ? mnlog_GetIEWriteableFolder()
                                                          : mnlog_GetShellCacheFolder();
}

bool ensureFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createLogFile(const std::string& path, std::string_view probe) noexcept
{
    const Handle file = openLogFile(path, CREATE_ALWAYS);
    return file && writeWhole(file, probe) && makeEmpty(file);
}

bool appendToLogFile(const std::string& path, std::string_view text, std::uint32_t sizeLimit) noexcept
{
    const Handle file = openLogFile(path, OPEN_ALWAYS);
    BY_HANDLE_FILE_INFORMATION status;
    if (!file || !GetFileInformationByHandle(file.get(), &status) ||
        status.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY)
        return false;
    const bool isFull = status.nFileSizeHigh != 0 || status.nFileSizeLow > sizeLimit;
    return (isFull ? makeEmpty(file) : moveTo(FILE_END, file)) && writeWhole(file, text);
}

void appendToNoteFile(std::string_view text) noexcept
{
    if (const Handle file =
            openFile("c:\\loglog.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS))
        writeWhole(file, text);
}

}  // namespace qk::platform
