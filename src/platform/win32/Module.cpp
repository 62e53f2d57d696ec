#include "platform/Module.h"

#include "platform/Files.h"
#include "platform/win32/Handles.h"

namespace qk::platform {
namespace {

/// Null on failure, which the callers must not pass on: Windows takes it for the host program.
HMODULE ownModule() noexcept
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&ownModule), &module);
    return module;
}

/// Where the system offers it, a library's dependencies are looked for beside it and in the system folder
/// alone. Older systems look beside it first, and then also in the current folder and on the PATH.
DWORD searchFlags() noexcept
{
    const HMODULE system = GetModuleHandleA("kernel32.dll");
    return system && GetProcAddress(system, "AddDllDirectory")
               ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
               : LOAD_WITH_ALTERED_SEARCH_PATH;
}

std::string pathOf(HMODULE module)
{
    return askForPath([&](char* path, DWORD size) { return GetModuleFileNameA(module, path, size); });
}

}  // namespace

Module::Module(const std::string& path) noexcept
{
    if (!path.empty())
        handle_.reset(LoadLibraryExA(path.c_str(), nullptr, searchFlags()));
}

void Module::unload(void* handle) noexcept
{
    FreeLibrary(static_cast<HMODULE>(handle));
}

void* Module::address(const char* name) const noexcept
{
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_.get()), name))
                   : nullptr;
}

std::string QK_GetModuleDir()
{
    const HMODULE module = ownModule();
    const std::string path = module ? pathOf(module) : std::string{};
    const auto end = path.rfind(kPathSeparator);
    return end == path.npos ? std::string{} : path.substr(0, end);
}

std::string hostProgramPath()
{
    return pathOf(nullptr);
}

std::string stringResource(unsigned id)
{
    const HMODULE module = ownModule();
    return askForPath([&](char* text, int size) { return module ? LoadStringA(module, id, text, size) : 0; });
}

}  // namespace qk::platform
