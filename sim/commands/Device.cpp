// What the card tells about itself, its random numbers, its clock and its reserved sections.
#include "sim/commands/Access.h"
#include "sim/commands/Handlers.h"
#include "sim/crypto/Libcrypto.h"

#include <chrono>

namespace qk::sim {
namespace {

/// P2 of GET DATA.
enum Tag : BYTE {
    kCardId = 0x01,
    kFreeSpace = 0x02,
    kSafeState = 0x03,
    kChipType = 0x06,
    kBufferLength = 0x0B,
    kCardRecord = 0x0C,
    kCapacity = 0x0D,
    kOldCapabilities = 0x0E,
    kPinMode = 0x16,
    kCapabilities = 0x1D,
    kRandomFlag = 0x1F,
};

Bytes freeSpace(const Card& card, BYTE expectedSize)
{
    if (expectedSize == 4)
        return encoded(card.freeSpace(), 4);
    constexpr std::size_t kAskAgainForFourBytes = 0xFFFF;
    return encoded(std::min(card.freeSpace(), kAskAgainForFourBytes), 2);
}

WORD safeState(const Card& card)
{
    constexpr WORD kByLevel[] = {0, 2, 3};  // nothing, the user PIN, anything above it
    return card.profile.forcedSafeState.value_or(kByLevel[std::min<BYTE>(card.session.level, 2)]);
}

Bytes cardRecord(const Profile& profile)
{
    constexpr std::size_t kRecordSize = 40;
    constexpr std::size_t kTypeOffset = 5;
    constexpr BYTE kCodeOfType[] = {0x15, 0x01, 0x03};

    require(profile.cardType != 0, kWrongParameters);
    Bytes record(kRecordSize);
    if (profile.cardType <= std::size(kCodeOfType))
        record[kTypeOffset] = kCodeOfType[profile.cardType - 1];
    return record;
}

Bytes dataOfTag(const Card& card, const Command& command)
{
    const Profile& profile = card.profile;
    switch (command.p2) {
    case kCardId:
        return copyOf(profile.serial);
    case kFreeSpace:
        return freeSpace(card, command.p3);
    case kSafeState:
        return encoded(safeState(card), 2);
    case kChipType:
        return {profile.chipType};
    case kBufferLength:
        return encoded(profile.bufferLength, 2);
    case kCardRecord:
        return cardRecord(profile);
    case kCapacity:
        return encoded(profile.capacityKiB, 2);
    case kPinMode:
        require(profile.pinMode != 0, kWrongParameters);
        return {profile.pinMode};
    case kCapabilities:
        require(!profile.oldCapabilityQuery, kWrongParameters);
        return {profile.capabilities};
    case kOldCapabilities:
        return {profile.capabilities};
    case kRandomFlag:
        return {profile.randomFlag};
    default:
        refuse(kWrongParameters);
    }
}

Bytes triesLeft(Card& card, const Command& command)
{
    require(command.p2 == (hasDeviceFlag(card) ? 0x05 : 0x00), kWrongParameters);
    return {usableKey(card, command.p1, {kPin, kAuthenticationKey}).triesLeft};
}

BYTE decimalDigits(long long number)
{
    return static_cast<BYTE>(number / 10 % 10 << 4 | number % 10);
}

}  // namespace

Reply getData(Card& card, const Command& command)
{
    Bytes data = command.p1 == 0 ? dataOfTag(card, command) : triesLeft(card, command);
    require(command.p3 == data.size(), kBytesAvailable | data.size());
    return {std::move(data)};
}

Reply getChallenge(Card& card, const Command& command)
{
    require(command.p1 <= 1 && command.p2 == 0, kWrongParameters);
    require(command.p3 >= kDesBlockSize, kWrongLength);
    Bytes random = randomBytes(command.p3);
    card.session.challenge = resized(random, kDesBlockSize);
    return {std::move(random)};
}

Reply readClock(Card& card, const Command& /*command*/)
{
    if (card.profile.stoppedClock)
        return {copyOf(*card.profile.stoppedClock)};

    const auto now = std::chrono::system_clock::now();
    const auto today = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{today};
    const std::chrono::hh_mm_ss time{now - today};
    return {{decimalDigits(int{date.year()}), decimalDigits(unsigned{date.month()}),
             decimalDigits(unsigned{date.day()}), decimalDigits(time.hours().count()),
             decimalDigits(time.minutes().count()), decimalDigits(time.seconds().count())}};
}

Reply accessReservedSection(Card& card, const Command& command)
{
    constexpr BYTE kRead = 0;
    constexpr BYTE kWrite = 1;

    require(card.profile.reservedSections, kUnknownInstruction);
    require(command.p1 <= kWrite && command.p2 < card.reservedSections.size(), kWrongParameters);
    Bytes& section = card.reservedSections[command.p2];
    if (command.p1 == kRead) {
        require(command.data.empty() && command.p3 == section.size(), kWrongLength);
        return {section};
    }
    section = copyOf(command.dataOfSize(section.size()));
    return {};
}

}  // namespace qk::sim
