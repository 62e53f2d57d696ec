// What the simulator's folder holds besides the cards, and how all of it becomes bytes.
#pragma once

#include "sim/card/Card.h"

#include <string>

namespace qk::sim {

struct Slot {
    std::string name;
    bool present = false;
    DWORD insertions = 0;  ///< a connection belongs to one of them
    bool claimed = false;  ///< a transaction has begun, and nobody has yet found it over
};

struct Event {
    BYTE reader = 0;
    BYTE kind = 0;  ///< QK_DEVICE_INSERT or QK_DEVICE_REMOVE
};

/// The readers, which are known by their index here, and all that has ever happened to them.
struct Rack {
    std::vector<Slot> readers;
    std::vector<Event> events;

    /// Fails with kErrNoReader.
    std::size_t indexOf(std::string_view name) const;
};

struct Setting {
    std::string section;
    std::string key;
    std::string value;
};

using Settings = std::vector<Setting>;

/// For a Card, a Rack or Settings. No bytes decode as a default record, and damaged ones throw.
template <class Record>
Bytes encode(Record record);

template <class Record>
Record decode(View bytes);

}  // namespace qk::sim
