#include "sim/card/Card.h"

#include <qk/cos.h>

#include <random>

namespace qk::sim {
namespace {

template <class Item, class Value>
Item* findBy(std::vector<Item>& items, Value Item::*member, Value value)
{
    const auto found = std::ranges::find(items, value, member);
    return found == items.end() ? nullptr : &*found;
}

}  // namespace

Serial randomSerial()
{
    std::random_device random;
    Serial serial;
    std::ranges::copy(join({encoded(random(), 4), encoded(random(), 4)}), serial.begin());
    return serial;
}

Directory* Card::directory(WORD df)
{
    return findBy(directories, &Directory::id, df);
}

File* Card::file(WORD df, WORD ef)
{
    Directory* parent = directory(df);
    return parent ? findBy(parent->files, &File::id, ef) : nullptr;
}

File* Card::keyFile(WORD df)
{
    Directory* parent = directory(df);
    return parent ? findBy(parent->files, &File::type, BYTE{QK_EFTYPE_KEYFILE}) : nullptr;
}

Key* Card::key(WORD df, BYTE id)
{
    File* holder = keyFile(df);
    return holder ? findBy(holder->keys, &Key::id, id) : nullptr;
}

std::size_t Card::freeSpace() const
{
    std::size_t used = 0;
    for (const Directory& each : directories) {
        used += kDescriptorSize;
        for (const File& child : each.files)
            used += kDescriptorSize + child.size;
    }
    const std::size_t capacity = std::size_t{profile.capacityKiB} * 1024;
    return capacity - std::min(used, capacity);
}

}  // namespace qk::sim
