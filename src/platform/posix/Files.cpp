#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace qk::platform {

std::string systemFolder()
{
    const char* chosen = secure_getenv("QK_SYSTEM_DIR");
    std::string folder = chosen && *chosen ? chosen : "/etc/vantorel";
    while (folder.size() > 1 && folder.ends_with(kPathSeparator))
        folder.pop_back();
    return folder;
}

std::string currentFolder()
{
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? folder : "";
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return {};
    std::string path{folder};
    if (!path.ends_with(kPathSeparator))
        path += kPathSeparator;
    return path.append(name);
}

bool fileExists(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

}  // namespace qk::platform
