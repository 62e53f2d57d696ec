// Writing keys, and presenting and changing those that give rights.
#include "sim/commands/Access.h"
#include "sim/commands/Handlers.h"

#include <utility>

namespace qk::sim {
namespace {

constexpr std::size_t kKeyHeaderSize = 6;
constexpr std::size_t kPinSize = 6;
constexpr std::size_t kMacSize = 4;

/// Behind every key and PIN that a card with device flag 1 is sent.
constexpr BYTE kFiller[] = {0xFF, 0xFF};

constexpr BYTE kChallengeResponseMode = 4;

// P1 of VERIFY and CHANGE.
constexpr BYTE kVerifyValue = 0x00;
constexpr BYTE kChangeValue = 0x01;
constexpr BYTE kChallengeResponse = 0x02;

Key keyIn(const Card& card, const Command& command)
{
    Fields fields{command.data};
    Key key{fields.byte(), fields.byte(), fields.byte(), fields.byte(), fields.byte(), fields.byte(), 0, {}};
    key.triesLeft = key.retries & 0x0F;

    // The device key is the one that hosts send in the same form to every card.
    const bool filled = hasDeviceFlag(card) && key.kind != kDeviceKey;
    require(filled == (key.kind == kAnyKind), kBadData);
    key.value = copyOf(fields.allBut(filled ? std::size(kFiller) : 0));
    require(!filled || equal(fields.rest(), kFiller), kBadData);
    require(!key.value.empty(), kWrongLength);
    return key;
}

bool replaces(const Key& key, const Key& old)
{
    const auto isHalf = [](const Key& each) {
        return each.kind == kSm1FirstHalf || each.kind == kSm1SecondHalf;
    };
    return key.id == old.id && (key.kind == old.kind || !isHalf(key) || !isHalf(old));
}

std::size_t spaceOf(const Key& key)
{
    return kKeyHeaderSize + key.value.size();
}

Key& unblockedKey(Card& card, BYTE id, BYTE kind)
{
    Key& key = usableKey(card, id, {kind});
    require(key.triesLeft > 0, kKeyBlocked);
    return key;
}

void refill(Key& key)
{
    key.triesLeft = key.retries >> 4;
}

/// Counts an attempt. A wrong one ends the command and leaves the security level as it was.
void present(Card& card, Key& key, bool right)
{
    if (!right)
        refuse(kTriesLeft | --key.triesLeft);
    refill(key);
    card.session.level = key.attribute & 0x0F;
}

Bytes takeChallenge(Card& card)
{
    require(!card.session.challenge.empty(), kOutOfSequence);
    return std::exchange(card.session.challenge, {});
}

View takePaddedPin(Fields& fields)
{
    const View pin = fields.take(kPinSize);
    require(equal(fields.take(std::size(kFiller)), kFiller), kBadData);
    return pin;
}

bool isEncipheredPin(Card& card, const Key& pin, View cryptogram)
{
    const Bytes key = join({takeChallenge(card), card.profile.serial});
    const Bytes block = tripleDes(key, cryptogram, Direction::decrypt);
    const DWORD padding = numberOf(View{block}.subspan(kPinSize));
    return equal(View{block}.first(kPinSize), pin.value) &&
           (padding == 0x8000 || padding == 0x0000 || padding == 0xFFFF);
}

/// What a host that knows the PIN makes of the challenge.
struct Proof {
    Bytes key;
    Bytes response;
};

Proof expectedProof(Card& card, const Key& pin)
{
    const Bytes challenge = takeChallenge(card);
    const Bytes key = resized(sha1(join({pin.value, challenge})), 2 * kDesBlockSize);
    return {key, tripleDes(key, challenge, Direction::encrypt)};
}

void replacePin(Card& card, BYTE id, View oldValue, View newValue)
{
    Key& pin = unblockedKey(card, id, kPin);
    present(card, pin, equal(oldValue, pin.value));
    pin.value = copyOf(newValue);
}

void changePinSecurely(Card& card, const Command& command)
{
    Fields fields{command.data};
    const View response = fields.take(kDesBlockSize);
    const View cryptogram = fields.take(kDesBlockSize);
    const View mac = fields.take(kMacSize);
    fields.end();

    Key& pin = unblockedKey(card, command.p2, kPin);
    const Proof proof = expectedProof(card, pin);
    const Bytes block = tripleDes(proof.key, cryptogram, Direction::decrypt);
    const bool right = equal(response, proof.response);
    if (right) {
        require(equal(mac, resized(retailMac(proof.key, join({response, cryptogram})), kMacSize)),
                kWrongCode);
        require(block.front() == kPinSize && block.back() == 0, kBadData);
    }
    present(card, pin, right);
    pin.value = copyOf(View{block}.subspan(1, kPinSize));
}

}  // namespace

Reply writeKey(Card& card, const Command& command)
{
    require(command.parameters() == 0, kWrongParameters);
    const Key key = keyIn(card, command);
    File& file = found(card.keyFile(card.session.currentDf), kNoSuchFile);
    const auto isReplaced = [&key](const Key& old) { return replaces(key, old); };

    std::size_t used = spaceOf(key);
    for (const Key& old : file.keys) {
        if (isReplaced(old))
            demand(card, old.changeCondition);
        else
            used += spaceOf(old);
    }
    if (std::ranges::none_of(file.keys, isReplaced))
        demand(card, file.access, Right::change);
    require(used <= file.size, kNoSpace);

    std::erase_if(file.keys, isReplaced);
    file.keys.push_back(key);
    return {};
}

Reply verifyPlain(Card& card, const Command& command)
{
    require(command.p1 == kVerifyValue, kWrongParameters);
    Fields fields{command.data};
    const bool padded = hasDeviceFlag(card) && command.data.size() > kPinSize;
    const View value = padded ? takePaddedPin(fields) : fields.take(kPinSize);
    fields.end();

    Key& pin = unblockedKey(card, command.p2, kPin);
    present(card, pin, equal(value, pin.value));
    return {};
}

Reply verifyEnciphered(Card& card, const Command& command)
{
    const BYTE mode = card.profile.pinMode;
    const bool enciphered = command.p1 == kVerifyValue && (mode == 2 || mode == 3);
    require(enciphered || (command.p1 == kChallengeResponse && mode == kChallengeResponseMode),
            kWrongParameters);
    const View cryptogram = command.dataOfSize(kDesBlockSize);

    Key& pin = unblockedKey(card, command.p2, kPin);
    present(card, pin,
            enciphered ? isEncipheredPin(card, pin, cryptogram)
                       : equal(cryptogram, expectedProof(card, pin).response));
    return {};
}

Reply changePin(Card& card, const Command& command)
{
    if (command.p1 == kChallengeResponse && card.profile.pinMode == kChallengeResponseMode) {
        changePinSecurely(card, command);
        return {};
    }
    require(command.p1 == kChangeValue, kWrongParameters);
    const View data = command.dataOfSize(kPinSize + 1 + kPinSize);
    require(data[kPinSize] == 0xFF, kBadData);
    replacePin(card, command.p2, data.first(kPinSize), data.last(kPinSize));
    return {};
}

Reply changePaddedPin(Card& card, const Command& command)
{
    require(hasDeviceFlag(card), kUnknownInstruction);
    require(command.p1 == 0, kWrongParameters);
    Fields fields{command.data};
    const View oldValue = takePaddedPin(fields);
    const View newValue = takePaddedPin(fields);
    fields.end();
    replacePin(card, command.p2, oldValue, newValue);
    return {};
}

Reply unlockPin(Card& card, const Command& command)
{
    Key& pin = usableKey(card, command.p1, {kPin});
    require(equal(command.data, card.profile.unlockCode), kWrongCode);
    refill(pin);
    return {};
}

Reply authenticateDevice(Card& card, const Command& command)
{
    const View cryptogram = command.dataOfSize(kBlockSize);
    Key& key = unblockedKey(card, command.p2, kAuthenticationKey);
    const Bytes block = resized(takeChallenge(card), kBlockSize);
    present(card, key, equal(cryptogram, ecb(Cipher::sm4, key.value, block, Direction::encrypt)));
    return {};
}

}  // namespace qk::sim
