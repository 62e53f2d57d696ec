#include "support/scripted/Installation.h"

#include "support/Process.h"

#include <fstream>
#include <sstream>

namespace qk::test {
namespace {

namespace fs = std::filesystem;

fs::path built(const std::string& name)
{
    return programPath().parent_path() / "scripted-bed" / (name + kLibrarySuffix);
}

fs::path newFolder()
{
    static int folders = 0;
    const fs::path folder = testFolder() / (std::to_string(processId()) + '-' + std::to_string(++folders));
    create_directory(folder);
    return folder;
}

}  // namespace

TransportFile::TransportFile(const fs::path& folder, const std::string& name, const std::string& lacking)
    : path{folder / (name + kLibrarySuffix)}
{
    std::ostringstream file;
    file << std::ifstream{built("TZC00001"), std::ios::binary}.rdbuf();
    std::string content = file.str();

    // One step back in the last letter hides the name and keeps a DLL's export table sorted.
    if (!lacking.empty()) {
        const std::string entry = lacking + '\0';
        for (auto at = content.find(entry); at != std::string::npos; at = content.find(entry, at))
            --content[at + lacking.size() - 1];
    }
    std::ofstream{path, std::ios::binary} << content;
}

TransportFile::~TransportFile()
{
    module_ = {};
    std::error_code stillLoaded;
    remove(path, stillLoaded);
}

Script& TransportFile::script()
{
    module_ = platform::Module{path.string()};
    return *module_.find<decltype(GetScript)>("GetScript")();
}

Installation::Installation() : folder{newFolder()}
{
    copy(built("TZA00001"), folder);
}

DWORD Installation::load()
{
    library = platform::Module{(folder / "TZA00001").string() + kLibrarySuffix};

    // Only Windows lets a library refuse to be loaded.
    if (kOnWindows)
        return library ? 0 : QK_ERR_TRANSPORT_LOAD;
    DWORD length = 0;
    DWORD count = 0;
    return EXPORT(*this, QKListReaders)(nullptr, &length, &count);
}

}  // namespace qk::test
