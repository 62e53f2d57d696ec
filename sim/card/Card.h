// Everything that a card remembers, as a plain value: a copy is a snapshot.
#pragma once

#include "sim/card/Profile.h"

namespace qk::sim {

constexpr WORD kMasterFile = 0x3F00;

/// An entry of a key file.
struct Key {
    BYTE id = 0;
    BYTE kind = 0;
    BYTE attribute = 0;  ///< its low nibble is the security level that presenting the key gives
    BYTE retries = 0;    ///< as written: the limit in the high nibble, the first count in the low one
    BYTE useCondition = 0;
    BYTE changeCondition = 0;
    BYTE triesLeft = 0;
    Bytes value;

    /// The six bytes with which the key was written.
    Bytes header() const { return {id, kind, attribute, retries, useCondition, changeCondition}; }

    bool operator==(const Key&) const = default;
};

/// An elementary file.
struct File {
    WORD id = 0;
    BYTE type = 0;
    WORD access = 0;
    WORD size = 0;
    Bytes content;          ///< as long as the file, except in a key file
    std::vector<Key> keys;  ///< of a key file, oldest first

    bool operator==(const File&) const = default;
};

/// The master file or a dedicated file. Its id and its name are unique on the card.
struct Directory {
    WORD id = 0;
    WORD parent = 0;  ///< the master file is its own
    WORD access = 0;
    Bytes name;
    std::vector<File> files;  ///< oldest first

    bool operator==(const Directory&) const = default;
};

/// One key for each cipher; empty where there is none.
struct CipherKeys {
    Bytes sm1;
    Bytes ssf33;
    Bytes sm4;

    bool operator==(const CipherKeys&) const = default;
};

enum class Answer : BYTE { pending, confirmed, refused };

constexpr std::size_t kCellSize = 34;

struct Display {
    Bytes text;                        ///< the message that the holder sees
    Answer answer = Answer::pending;   ///< what the holder has said to it
    std::optional<Bytes> firstBlocks;  ///< of a message that has not arrived whole
    Bytes cells;                       ///< character cells of kCellSize bytes, up to the last one written
    Bytes matrix;                      ///< the last block of display data, behind its mode and identifier

    bool operator==(const Display&) const = default;
};

/// What the card forgets when it is reset or pulled out.
struct Session {
    BYTE level = 0;  ///< the security level
    WORD currentDf = kMasterFile;
    std::optional<WORD> currentEf;
    Bytes challenge;
    Bytes waitingReply;  ///< for GET RESPONSE
    CipherKeys keys;
    Bytes chainingValue;
    Bytes temporaryKey;                ///< the private SM2 key of a key exchange
    std::optional<Bytes> digestInput;  ///< the blocks so far, since libcrypto cannot store a running digest
    Bytes keyPairInTransit;            ///< an enciphered RSA key pair on its way in or out
    Display display;

    bool operator==(const Session&) const = default;
};

struct Card {
    Profile profile{.serial = {}};  ///< no random serial here: every exchange makes a Card to read into

    std::vector<Directory> directories{};  ///< oldest first, so the master file leads; none on a blank card
    bool activated = false;                ///< rights are enforced from then on
    std::array<Bytes, 3> reservedSections{Bytes(64), Bytes(64), Bytes(192)};
    CipherKeys eepromKeys{};
    Session session{};

    // Null where there is no such thing.
    Directory* directory(WORD df);
    File* file(WORD df, WORD ef);
    File* keyFile(WORD df);

    /// The first key with that id in the directory's key file.
    Key* key(WORD df, BYTE id);

    std::size_t freeSpace() const;

    bool operator==(const Card&) const = default;
};

/// What every file and directory takes from the card's capacity, besides the file's own size.
constexpr std::size_t kDescriptorSize = 32;

}  // namespace qk::sim
