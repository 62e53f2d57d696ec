#include "api/certificates/UserProfile.h"

#include "support/Process.h"

#include <fstream>

namespace qk::test {
namespace {

std::filesystem::path storeFolder()
{
    const std::filesystem::path folder = testFolder() / "home/.local/share/vantorel/MY";
    create_directories(folder);
    return folder;
}

}  // namespace

std::vector<StoreEntry> storeEntries()
{
    std::vector<StoreEntry> entries;
    for (const std::filesystem::path& path : std::filesystem::directory_iterator{storeFolder()}) {
        std::ifstream file{path};
        StoreEntry& entry = entries.emplace_back();
        std::getline(file, entry.container, '\0');
        std::getline(file, entry.provider, '\0');
        (file >> entry.providerType).ignore();
        (file >> entry.keySpec).ignore();
        entry.certificate.assign(std::istreambuf_iterator<char>{file}, {});
    }
    return entries;
}

void emptyStore()
{
    remove_all(testFolder() / "home/.local/share");
}

void addToStore(const StoreEntry& entry)
{
    std::ofstream file{storeFolder() / (std::to_string(entry.providerType) + ".entry")};
    file << entry.container << '\0' << entry.provider << '\0' << entry.providerType << '\0' << entry.keySpec
         << '\0' << std::string{entry.certificate.begin(), entry.certificate.end()};
}

std::vector<std::string> softwareKeyContainers()
{
    return {};
}

void setDefaultKeyContainer(bool) {}

}  // namespace qk::test
