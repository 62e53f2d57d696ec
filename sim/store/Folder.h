#pragma once

#include "platform/NamedMutex.h"
#include "sim/store/AtomicFile.h"
#include "sim/store/Records.h"

#include <map>
#include <mutex>

namespace qk::sim {

/// The folder in which readers, tokens and settings live: $QK_SIM_DIR, or else "tokens" beside the transport
/// library. A new one gets one reader with a blank token. Everything in it is reached through a Folder::Lock.
class Folder {
public:
    class Lock;

    /// So many names fit the 400 bytes into which the library reads them.
    static constexpr std::size_t kMostReaders = 16;

    explicit Folder(const std::filesystem::path& libraryFolder);

private:
    std::filesystem::path path_;
    std::mutex amongThreads_;
    platform::NamedMutex amongProcesses_;
    std::map<std::string, AtomicFile> files_;
};

/// Keeps every other thread and process out of the folder. Each change is atomic by itself.
class Folder::Lock {
public:
    explicit Lock(Folder& folder);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    Rack rack();
    void store(Rack rack);

    Settings settings();
    void store(Settings settings);

    /// The token that is in the reader, or was last.
    Card card(std::size_t reader);
    void store(std::size_t reader, Card card);

    /// Adds empty readers until there is one with that index.
    void provideReader(std::size_t reader);

    /// Puts a token into the reader, after pulling out any other.
    void insert(std::size_t reader, Card card);

    /// Does nothing to an empty reader.
    void remove(std::size_t reader);

private:
    AtomicFile& file(const std::string& name);

    Folder& folder_;
    std::scoped_lock<std::mutex> thread_;
};

}  // namespace qk::sim
