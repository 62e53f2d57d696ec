// What the library leaves with the sandbox's user, seen without the library.
#pragma once

#include "support/Bytes.h"

#include <ostream>

namespace qk::test {

struct StoreEntry {
    Bytes certificate;
    std::string container;
    std::string provider;
    DWORD keySpec = 0;
    DWORD providerType = 1;  ///< 0 for an entry without provider information

    bool operator==(const StoreEntry&) const = default;

    friend void PrintTo(const StoreEntry& entry, std::ostream* out)
    {
        *out << entry.certificate.size() << " bytes in " << entry.container << " of " << entry.provider
             << " (type " << entry.providerType << "), key specification " << entry.keySpec;
    }
};

std::vector<StoreEntry> storeEntries();
void emptyStore();

/// Adds an entry as another program would.
void addToStore(const StoreEntry& entry);

/// The key containers of the software provider, which only Windows has.
std::vector<std::string> softwareKeyContainers();

/// Creates or deletes the user's default one.
void setDefaultKeyContainer(bool exists);

}  // namespace qk::test
