#include "platform/posix/UserFolders.h"

#include "platform/Files.h"
#include "platform/posix/Descriptor.h"

#include <cstdlib>

namespace qk::platform {

std::string folderFromEnvironment(const char* variable)
{
    const char* folder = secure_getenv(variable);
    return folder && folder[0] == kPathSeparator ? folder : "";
}

std::string pathInUserFolder(const char* variable, std::string_view belowHome, std::string_view name)
{
    std::string base = folderFromEnvironment(variable);
    if (base.empty())
        base = joinPath(folderFromEnvironment("HOME"), belowHome);

    std::string path = joinPath(joinPath(base, "vantorel"), name);
    for (auto end = path.find(kPathSeparator, 1); end != path.npos; end = path.find(kPathSeparator, end + 1))
        mkdir(path.substr(0, end).c_str(), kPrivateFolderMode);
    return path;
}

}  // namespace qk::platform
