// The file system.
#include "sim/commands/Access.h"
#include "sim/commands/Handlers.h"

#include <qk/cos.h>

namespace qk::sim {
namespace {

// P1 of SELECT and DELETE.
constexpr BYTE kDirectoryById = 0x00;
constexpr BYTE kFileById = 0x02;
constexpr BYTE kDirectoryByName = 0x04;

/// Where an EF's descriptor has its type.
constexpr BYTE kDirectoryType = 0x38;
constexpr BYTE kFileTypes[] = {QK_EFTYPE_BINARY, QK_EFTYPE_KEYFILE, QK_EFTYPE_PUBKEY, QK_EFTYPE_PRIKEY,
                               QK_EFTYPE_SM2_PRIKEY};

constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 10;

/// Opens a select reply: the tag 9F0C and its length. The id, the type and the size follow.
constexpr BYTE kSizeTag[] = {0x9F, 0x0C, 0x05};

void makeCurrent(Card& card, WORD df)
{
    card.session.currentDf = df;
    card.session.currentEf.reset();
}

/// The current DF, in which files may be created and deleted now.
Directory& directoryToChange(Card& card)
{
    Directory& directory = found(card.directory(card.session.currentDf), kNoSuchDirectory);
    demand(card, directory.access, Right::use);
    return directory;
}

Directory* directoryByName(Card& card, View name)
{
    for (Directory& directory : card.directories) {
        if (equal(directory.name, name))
            return &directory;
    }
    return nullptr;
}

WORD idIn(const Command& command)
{
    return Fields{command.dataOfSize(2)}.word();
}

Directory* directoryNamedBy(Card& card, const Command& command)
{
    if (command.p1 == kDirectoryByName)
        return directoryByName(card, command.data);
    require(command.p1 == kDirectoryById, kWrongParameters);
    return card.directory(idIn(command));
}

void createDirectory(Card& card, WORD id, WORD access, View name)
{
    require(name.size() >= kShortestName && name.size() <= kLongestName, kWrongLength);
    const WORD parent = id == kMasterFile ? kMasterFile : directoryToChange(card).id;
    require(!card.directory(id) && !directoryByName(card, name), kFileExists);
    require(card.freeSpace() >= kDescriptorSize, kNoSpace);
    card.directories.push_back({id, parent, access, copyOf(name), {}});
    makeCurrent(card, id);
}

void createElementaryFile(Card& card, WORD id, BYTE type, WORD access, WORD size)
{
    require(std::ranges::count(kFileTypes, type) > 0 && size > 0, kWrongParameters);
    Directory& directory = directoryToChange(card);
    require(!card.file(directory.id, id), kFileExists);
    require(card.freeSpace() >= kDescriptorSize + size, kNoSpace);
    directory.files.push_back({id, type, access, size, Bytes(type == QK_EFTYPE_KEYFILE ? 0 : size), {}});
    card.session.currentEf = id;
}

void deleteElementaryFile(Card& card, WORD id)
{
    require(card.file(card.session.currentDf, id) != nullptr, kNoSuchFile);
    std::erase_if(directoryToChange(card).files, [id](const File& file) { return file.id == id; });
    if (card.session.currentEf == id)
        card.session.currentEf.reset();
}

void deleteDirectory(Card& card, const Directory& directory)
{
    const WORD parent = directory.parent;
    demand(card, directory.access, Right::use);
    demand(card, found(card.directory(parent), kNoSuchDirectory).access, Right::use);

    // A directory stands behind its parent, so one pass finds all that lie below this one.
    std::vector<WORD> doomed{directory.id};
    const auto isDoomed = [&doomed](WORD id) { return std::ranges::count(doomed, id) > 0; };
    for (const Directory& other : card.directories) {
        if (isDoomed(other.parent))
            doomed.push_back(other.id);
    }
    std::erase_if(card.directories, [&](const Directory& other) { return isDoomed(other.id); });
    makeCurrent(card, parent);

    if (card.directories.empty()) {
        card.activated = false;
        card.session = {};
    }
}

Reply selected(Card& card, WORD id, BYTE type, WORD size)
{
    const Bytes data = join({kSizeTag, encoded(id, 2), Bytes{type}, encoded(size, 2)});
    return {data, deliver(card, data).status};
}

File& currentFile(Card& card)
{
    const Session& session = card.session;
    return found(session.currentEf ? card.file(session.currentDf, *session.currentEf) : nullptr,
                 kNoCurrentFile);
}

/// The file from the command's offset to its end.
std::span<BYTE> contentFrom(File& file, const Command& command)
{
    require(command.parameters() < file.content.size(), kWrongOffset);
    return std::span{file.content}.subspan(command.parameters());
}

}  // namespace

Reply createFile(Card& card, const Command& command)
{
    require(command.parameters() == 0, kWrongParameters);
    Fields descriptor{command.data};
    const WORD id = descriptor.word();
    const BYTE type = descriptor.take(2).front();
    const WORD access = descriptor.word();
    if (type == kDirectoryType) {
        createDirectory(card, id, access, descriptor.rest());
    } else {
        const WORD size = descriptor.word();
        descriptor.end();
        createElementaryFile(card, id, type, access, size);
    }
    return {};
}

Reply selectFile(Card& card, const Command& command)
{
    if (command.p1 == kFileById) {
        const File& file = found(card.file(card.session.currentDf, idIn(command)), kNoSuchFile);
        card.session.currentEf = file.id;
        return selected(card, file.id, file.type, file.size);
    }
    const bool masterFile = command.p1 == kDirectoryById && idIn(command) == kMasterFile;
    const WORD id = found(directoryNamedBy(card, command), masterFile ? kNoSuchDirectory : kNoSuchFile).id;
    makeCurrent(card, id);
    return selected(card, id, kDirectoryType, 0);
}

Reply activateFile(Card& card, const Command& /*command*/)
{
    require(!card.directories.empty(), kNoSuchDirectory);
    require(card.session.currentDf == kMasterFile, kOutOfSequence);
    card.activated = true;
    return {};
}

Reply deleteFile(Card& card, const Command& command)
{
    if (command.p1 == kFileById)
        deleteElementaryFile(card, idIn(command));
    else if (command.p1 == kDirectoryById && command.data.empty())
        deleteDirectory(card, found(card.directory(kMasterFile), kNoSuchDirectory));
    else
        deleteDirectory(card, found(directoryNamedBy(card, command), kNoSuchDirectory));
    return {};
}

Reply readBinary(Card& card, const Command& command)
{
    File& file = currentFile(card);
    require(file.type != QK_EFTYPE_KEYFILE && !holdsPrivateKey(file), kAccessDenied);
    demand(card, file.access, Right::use);
    const View available = contentFrom(file, command);
    require(command.p3 > 0, kWrongLength);
    require(command.p3 <= available.size(), kBytesAvailable | available.size());
    return {copyOf(available.first(command.p3))};
}

Reply updateBinary(Card& card, const Command& command)
{
    File& file = currentFile(card);
    require(file.type != QK_EFTYPE_KEYFILE, kWrongFileType);
    demand(card, file.access, Right::change);
    const std::span<BYTE> room = contentFrom(file, command);
    require(!command.data.empty() && command.data.size() <= room.size(), kWrongLength);
    std::ranges::copy(command.data, room.begin());
    return {};
}

}  // namespace qk::sim
