// Copies of the library that a test loads and frees itself, each with a state of its own.
#pragma once

#include "platform/Module.h"
#include "support/scripted/Script.h"

#include <qk/qk.h>

#include <filesystem>

namespace qk::test {

/// The scripted transport as a file for as long as this object lives.
class TransportFile {
public:
    /// The name has no suffix. The transport does not export the function that it lacks.
    explicit TransportFile(const std::filesystem::path& folder, const std::string& name = "TZC00001",
                           const std::string& lacking = "");
    ~TransportFile();
    TransportFile(const TransportFile&) = delete;
    TransportFile& operator=(const TransportFile&) = delete;

    /// Loads the transport and keeps it loaded.
    Script& script();

    const std::filesystem::path path;

private:
    platform::Module module_;
};

/// The library in a new folder, with no transport beside it yet.
class Installation {
public:
    Installation();

    /// 0, or the code with which the library refuses to work.
    DWORD load();
    void free() { library = {}; }

    const std::filesystem::path folder;
    platform::Module library;
};

}  // namespace qk::test

/// EXPORT(installation, QKReset)(card)
#define EXPORT(installation, function) ((installation).library.find<decltype(function)>(#function))
