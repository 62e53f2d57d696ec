#include "sim/store/Records.h"

#include "sim/Simulator.h"

#include <stdexcept>

namespace qk::sim {
namespace {

/// Leads every record. It changes when a record does, so that an older folder is refused and not misread.
constexpr DWORD kFormat = 0x514B0001;

// Each of these hands all fields of a record to an archive. The bindings stop compiling when one is added.

void describe(auto& archive, Profile& profile)
{
    auto& [serial, kind, version, flag, attribute1, attribute2, pinMode, cardType, chipType, capabilities,
           oldQuery, randomFlag, bufferLength, capacity, sections, moreData, display, safeState, clock,
           unlockCode] = profile;
    archive(serial, kind, version, flag, attribute1, attribute2, pinMode, cardType, chipType, capabilities,
            oldQuery, randomFlag, bufferLength, capacity, sections, moreData, display, safeState, clock,
            unlockCode);
}

void describe(auto& archive, Key& key)
{
    auto& [id, kind, attribute, retries, useCondition, changeCondition, triesLeft, value] = key;
    archive(id, kind, attribute, retries, useCondition, changeCondition, triesLeft, value);
}

void describe(auto& archive, File& file)
{
    auto& [id, type, access, size, content, keys] = file;
    archive(id, type, access, size, content, keys);
}

void describe(auto& archive, Directory& directory)
{
    auto& [id, parent, access, name, files] = directory;
    archive(id, parent, access, name, files);
}

void describe(auto& archive, CipherKeys& keys)
{
    auto& [sm1, ssf33, sm4] = keys;
    archive(sm1, ssf33, sm4);
}

void describe(auto& archive, Display& display)
{
    auto& [text, answer, firstBlocks, cells, matrix] = display;
    archive(text, answer, firstBlocks, cells, matrix);
}

void describe(auto& archive, Session& session)
{
    auto& [level, df, ef, challenge, reply, keys, chain, temporaryKey, digestInput, keyPair, display] =
        session;
    archive(level, df, ef, challenge, reply, keys, chain, temporaryKey, digestInput, keyPair, display);
}

void describe(auto& archive, Card& card)
{
    auto& [profile, directories, activated, sections, eepromKeys, session] = card;
    archive(profile, directories, activated, sections, eepromKeys, session);
}

void describe(auto& archive, Slot& slot)
{
    auto& [name, present, insertions, claimed] = slot;
    archive(name, present, insertions, claimed);
}

void describe(auto& archive, Rack& rack)
{
    auto& [readers, events] = rack;
    archive(readers, events);
}

void describe(auto& archive, Setting& setting)
{
    auto& [section, key, value] = setting;
    archive(section, key, value);
}

/// A type that is stored as its bytes.
template <class T>
constexpr bool kIsPlain = std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, Event>;

/// Walks a record in the same way for reading and for writing; the medium moves the bytes. Numbers are in the
/// machine's byte order, and a list or an optional value stands behind its count.
template <class Medium>
class Archive {
public:
    explicit Archive(Medium& medium) : medium_{medium} {}

    void operator()(auto&... fields) { (visit(fields), ...); }

private:
    template <class T>
    void visit(T& value)
    {
        if constexpr (kIsPlain<T>) {
            medium_.move(&value, sizeof value);
        } else if constexpr (requires { value.has_value(); }) {
            if (visitCount(value.has_value()) > 0)
                visit(value ? *value : value.emplace());
        } else if constexpr (requires { value.data(); }) {
            visitList(value);
        } else {
            describe(*this, value);
        }
    }

    template <class List>
    void visitList(List& list)
    {
        if constexpr (requires { list.resize(0); })
            list.resize(visitCount(list.size()));
        if constexpr (kIsPlain<typename List::value_type>) {
            medium_.move(list.data(), std::span{list}.size_bytes());
        } else {
            for (auto& item : list)
                visit(item);
        }
    }

    std::size_t visitCount(std::size_t known)
    {
        auto count = static_cast<DWORD>(known);
        visit(count);
        medium_.expect(count);
        return count;
    }

    Medium& medium_;
};

struct Sink {
    Bytes bytes;

    void expect(std::size_t /*size*/) const {}
    void move(const void* field, std::size_t size) { append(bytes, {static_cast<const BYTE*>(field), size}); }
};

struct Source {
    View rest;

    void expect(std::size_t size) const
    {
        if (size > rest.size())
            throw std::runtime_error{"a file of the simulator is damaged"};
    }

    void move(void* field, std::size_t size)
    {
        expect(size);
        std::copy_n(rest.begin(), size, static_cast<BYTE*>(field));
        rest = rest.subspan(size);
    }
};

}  // namespace

std::size_t Rack::indexOf(std::string_view name) const
{
    const auto slot = std::ranges::find(readers, name, &Slot::name);
    if (slot == readers.end())
        throw Failure{kErrNoReader};
    return slot - readers.begin();
}

template <class Record>
Bytes encode(Record record)
{
    Sink sink;
    DWORD format = kFormat;
    Archive{sink}(format, record);
    return std::move(sink.bytes);
}

template <class Record>
Record decode(View bytes)
{
    Record record;
    if (bytes.empty())
        return record;

    Source source{bytes};
    Archive archive{source};
    DWORD format = 0;
    archive(format);
    if (format != kFormat)
        throw std::runtime_error{"the simulator's folder is of another version"};
    archive(record);
    return record;
}

template Bytes encode(Card);
template Bytes encode(Rack);
template Bytes encode(Settings);
template Card decode(View);
template Rack decode(View);
template Settings decode(View);

}  // namespace qk::sim
