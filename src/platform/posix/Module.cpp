#include "platform/Module.h"

#include "platform/Files.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace qk::platform {
namespace {

/// The path that the file with this code was loaded by.
std::string ownFilePath()
{
    Dl_info symbol;
    void* entry = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&ownFilePath), &symbol, &entry, RTLD_DL_LINKMAP))
        return {};

    // The loader keeps no name for the program itself.
    const char* name = static_cast<const link_map*>(entry)->l_name;
    return *name ? name : hostProgramPath();
}

}  // namespace

Module::Module(const std::string& path) noexcept
{
    // The loader would search for a bare name, and take an empty one for the host program.
    if (path.find(kPathSeparator) != path.npos)
        handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void Module::unload(void* handle) noexcept
{
    dlclose(handle);
}

void* Module::address(const char* name) const noexcept
{
    return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

std::string QK_GetModuleDir()
{
    const std::string path = ownFilePath();
    const auto end = path.rfind(kPathSeparator);
    if (end == path.npos)
        return {};
    const Owned<char, std::free> folder{realpath(path.substr(0, end).c_str(), nullptr)};
    return folder ? folder.get() : "";
}

std::string hostProgramPath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 && length < PATH_MAX ? std::string(path, length) : std::string{};
}

}  // namespace qk::platform
