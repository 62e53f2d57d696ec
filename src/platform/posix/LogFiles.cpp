#include "platform/LogFiles.h"

#include "platform/Files.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/UserFolders.h"

#include <limits>
#include <new>

namespace qk::platform {
namespace {

std::string pathInStateFolder(std::string_view name)
{
    return pathInUserFolder("XDG_STATE_HOME", ".local/state", name);
}

/// Asks the system only about an owner other than the first, to save a call on every line.
bool isOurUser(uid_t owner) noexcept
{
    static const uid_t firstUser = geteuid();
    return owner == firstUser || owner == geteuid();
}

bool writeWhole(const Descriptor& file, std::string_view text) noexcept
{
    return text.empty() || write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::string logNameResource()
{
    return {};
}

std::string defaultLogFolder()
{
    return pathInStateFolder("mnlog");
}

std::string temporaryFolder()
{
    const std::string chosen = folderFromEnvironment("TMPDIR");
    return chosen.empty() ? "/tmp" : chosen;
}

std::string protectedModeFolder()
{
    return {};
}

std::string internetCacheFolder()
{
    return {};
}

bool ensureFolder(const std::string& path)
{
    // With a separator at its end, the path would follow a symbolic link.
    const auto last = path.find_last_not_of(kPathSeparator);
    const std::string folder = last == path.npos ? path : path.substr(0, last + 1);
    mkdir(folder.c_str(), kPrivateFolderMode);

    struct stat status = {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool createLogFile(const std::string& path, std::string_view probe) noexcept
{
    unlink(path.c_str());
    const Descriptor file{path.c_str(), O_WRONLY | O_CREAT | O_EXCL};
    return file && writeWhole(file, probe) && ftruncate(file.get(), 0) == 0;
}

bool appendToLogFile(const std::string& path, std::string_view text, std::uint32_t sizeLimit) noexcept
{
    // In a folder that others can write to, anything may have taken the file's place since the last text.
    const Descriptor file{path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK};
    const struct stat status = file.status();
    if (!S_ISREG(status.st_mode) || !isOurUser(status.st_uid) || status.st_nlink != 1)
        return false;
    if (status.st_size > sizeLimit && ftruncate(file.get(), 0) != 0)
        return false;
    return writeWhole(file, text);
}

void appendToNoteFile(std::string_view text) noexcept
{
    try {
        appendToLogFile(pathInStateFolder("loglog.txt"), text, std::numeric_limits<std::uint32_t>::max());
    } catch (const std::bad_alloc&) {
        // There is nowhere left to tell.
    }
}

}  // namespace qk::platform
