#include "sim/store/Folder.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace qk::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRackFile = "readers";
constexpr const char* kSettingsFile = "settings";

std::string cardFile(std::size_t reader)
{
    return "token-" + std::to_string(reader);
}

fs::path provideFolder(const fs::path& libraryFolder)
{
    const char* chosen = std::getenv("QK_SIM_DIR");
    const fs::path path = chosen && *chosen ? fs::path{chosen} : libraryFolder / "tokens";
    if (fs::create_directories(path))
        fs::permissions(path, fs::perms::owner_all);
    return fs::canonical(path);
}

/// The library names its mutexes after readers, so no two folders may share a reader's name.
std::string newReaderName()
{
    char name[sizeof "Vantorel Sim 01234567"];
    std::snprintf(name, sizeof name, "Vantorel Sim %08X", std::random_device{}());
    return name;
}

}  // namespace

Folder::Folder(const fs::path& libraryFolder)
    : path_{provideFolder(libraryFolder)},
      amongProcesses_{"Vantorel_Sim_" + std::to_string(fs::hash_value(path_)),
                      platform::NamedMutex::Security::open}
{
    Lock lock{*this};
    if (lock.rack().readers.empty()) {
        lock.store(0, Card{Profile{}});
        lock.store(Rack{.readers = {{.name = newReaderName(), .present = true}}, .events = {}});
    }
}

Folder::Lock::Lock(Folder& folder) : folder_{folder}, thread_{folder.amongThreads_}
{
    if (!folder_.amongProcesses_.lock())
        throw std::runtime_error{"cannot lock the simulator's folder"};
}

Folder::Lock::~Lock()
{
    folder_.amongProcesses_.unlock();
}

Rack Folder::Lock::rack()
{
    return decode<Rack>(file(kRackFile).read());
}

void Folder::Lock::store(Rack rack)
{
    file(kRackFile).write(encode(std::move(rack)));
}

Settings Folder::Lock::settings()
{
    return decode<Settings>(file(kSettingsFile).read());
}

void Folder::Lock::store(Settings settings)
{
    file(kSettingsFile).write(encode(std::move(settings)));
}

Card Folder::Lock::card(std::size_t reader)
{
    const View bytes = file(cardFile(reader)).read();
    if (bytes.empty())
        throw std::runtime_error{"the reader has never held a token"};
    return decode<Card>(bytes);
}

void Folder::Lock::store(std::size_t reader, Card card)
{
    file(cardFile(reader)).write(encode(std::move(card)));
}

void Folder::Lock::provideReader(std::size_t reader)
{
    if (reader >= kMostReaders)
        throw std::out_of_range{"too many readers"};
    Rack changed = rack();
    while (changed.readers.size() <= reader)
        changed.readers.push_back({.name = newReaderName()});
    store(std::move(changed));
}

void Folder::Lock::insert(std::size_t reader, Card card)
{
    remove(reader);
    card.session = {};
    store(reader, std::move(card));

    Rack changed = rack();
    Slot& slot = changed.readers.at(reader);
    slot.present = true;
    ++slot.insertions;
    changed.events.push_back({static_cast<BYTE>(reader), QK_DEVICE_INSERT});
    store(std::move(changed));
}

void Folder::Lock::remove(std::size_t reader)
{
    Rack changed = rack();
    Slot& slot = changed.readers.at(reader);
    if (!slot.present)
        return;
    slot.present = false;
    changed.events.push_back({static_cast<BYTE>(reader), QK_DEVICE_REMOVE});
    store(std::move(changed));
}

AtomicFile& Folder::Lock::file(const std::string& name)
{
    const auto open = folder_.files_.find(name);
    if (open != folder_.files_.end())
        return open->second;
    return folder_.files_.try_emplace(name, folder_.path_ / name).first->second;
}

}  // namespace qk::sim
