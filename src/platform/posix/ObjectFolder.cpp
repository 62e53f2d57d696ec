#include "platform/posix/ObjectFolder.h"

#include <cstdint>
#include <cstdio>

namespace qk::platform {
namespace {

/// The folder's files hold ids of memory segments, which mean nothing in another IPC namespace.
std::uintmax_t ipcNamespace() noexcept
{
    struct stat status = {};
    stat("/proc/self/ns/ipc", &status);
    return status.st_ino;
}

}  // namespace

Descriptor openObjectFolder() noexcept
{
    static const std::uintmax_t ownNamespace = ipcNamespace();
    const uid_t user = geteuid();
    char path[64];
    std::snprintf(path, sizeof path, "/dev/shm/vantorel-%u-%ju", user, ownNamespace);

    mkdir(path, kPrivateFolderMode);
    Descriptor folder{path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW};
    const struct stat status = folder.status();
    if (folder && (status.st_uid != user || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        errno = EACCES;
        return {};
    }
    return folder;
}

}  // namespace qk::platform
