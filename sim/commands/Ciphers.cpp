// The block ciphers with their session and EEPROM keys, and the SM3 digest.
#include "sim/commands/Handlers.h"
#include "sim/commands/RsaFiles.h"
#include "sim/crypto/Libcrypto.h"

#include <utility>

namespace qk::sim {
namespace {

/// P1 of the key commands.
enum KeyOperation : BYTE {
    kGenerateForCallersKey = 0x00,
    kImport = 0x02,
    kGenerate = 0x03,
    kImportUnderRsa = 0x05,
    kClear = 0x06,
    kGenerateInEeprom = 0x07,
    kLoadFromEeprom = 0x08,
    kClearEeprom = 0x09,
    kExportUnderRsa = 0x0A,
};

// P1 of the cipher commands: a bit for the direction, and below it the place in a chain.
constexpr BYTE kDecrypting = 0x80;
constexpr BYTE kFirstChunk = 0x01;
constexpr BYTE kLaterChunk = 0x02;

constexpr BYTE kSessionKeyId = 0;

/// The chunk that every card takes, whatever buffer it reports.
constexpr WORD kSmallChunk = 0xE0;

/// Session keys travel in blocks of RSA-1024, with PKCS #1 padding.
Bytes wrap(const RsaPublicKey& key, View sessionKey)
{
    require(key.n.size() == kRsa1024, kWrongFileType);
    return rsaWrap(key, sessionKey);
}

Bytes generateForCallersKey(Bytes& slot, Cipher cipher, Fields& fields)
{
    RsaPublicKey key;
    key.e = copyOf(fields.allBut(kRsa1024));
    key.n = copyOf(fields.rest());
    require(!key.e.empty() && key.e.size() <= kExponentSize, kWrongLength);

    const Bytes generated = randomBytes(keySizeOf(cipher));
    Bytes block = wrap(key, generated);
    slot = generated;
    return block;
}

void importUnderRsa(Card& card, Cipher cipher, Fields& fields)
{
    const View block = fields.take(kRsa1024);
    const WORD id = fields.word();
    fields.end();
    loadSessionKey(card, cipher, rsaUnwrap(rsaPrivateKey(card, id), block));
}

Bytes exportUnderRsa(Card& card, Cipher cipher, Fields& fields)
{
    const WORD id = fields.word();
    fields.end();
    const RsaPublicKey key = rsaPublicKey(card, id);
    return wrap(key, sessionKey(card, cipher));
}

Reply manageKey(Card& card, const Command& command, Cipher cipher)
{
    Bytes& inSession = keySlot(card, card.session.keys, cipher);
    Bytes& inEeprom = keySlot(card, card.eepromKeys, cipher);
    Fields fields{command.data};
    switch (command.p1) {
    case kGenerateForCallersKey:
        return {generateForCallersKey(inSession, cipher, fields)};
    case kExportUnderRsa:
        return {exportUnderRsa(card, cipher, fields)};
    case kImport:
        loadSessionKey(card, cipher, command.data);
        break;
    case kImportUnderRsa:
        importUnderRsa(card, cipher, fields);
        break;
    case kGenerate:
        inSession = randomBytes(keySizeOf(cipher));
        break;
    case kClear:
        inSession.clear();
        break;
    case kGenerateInEeprom:
        inEeprom = randomBytes(keySizeOf(cipher));
        break;
    case kLoadFromEeprom:
        require(!inEeprom.empty(), kNoSuchKey);
        inSession = inEeprom;
        break;
    case kClearEeprom:
        inEeprom.clear();
        break;
    default:
        refuse(kWrongParameters);
    }
    return {};
}

/// The key that P2 names.
Bytes keyOf(Card& card, const Command& command, Cipher cipher)
{
    const BYTE id = command.p2;
    keySlot(card, card.session.keys, cipher);  // refuses a cipher that the card lacks
    if (id == kSessionKeyId)
        return copyOf(sessionKey(card, cipher));
    if (cipher == Cipher::sm1)
        return join(
            {usableKey(card, id, {kSm1FirstHalf}).value, usableKey(card, id, {kSm1SecondHalf}).value});
    require(cipher == Cipher::ssf33, kNoSuchKey);
    return usableKey(card, id, {kSsf33EncryptionKey, kSsf33DecryptionKey}).value;
}

Direction directionOf(const Command& command)
{
    return command.p1 & kDecrypting ? Direction::decrypt : Direction::encrypt;
}

BYTE placeOf(const Command& command)
{
    return command.p1 & ~kDecrypting;
}

View chunkThatFits(const Card& card, View chunk)
{
    require(chunk.size() <= std::max(card.profile.bufferLength, kSmallChunk), kWrongLength);
    return chunk;
}

Reply runEcb(Card& card, const Command& command, Cipher cipher, BYTE place)
{
    require(placeOf(command) == place, kWrongParameters);
    const Bytes key = keyOf(card, command, cipher);
    return deliver(card, ecb(cipher, key, chunkThatFits(card, command.data), directionOf(command)));
}

}  // namespace

Reply manageSm1Key(Card& card, const Command& command)
{
    return manageKey(card, command, Cipher::sm1);
}

Reply manageSsf33Key(Card& card, const Command& command)
{
    return manageKey(card, command, Cipher::ssf33);
}

Reply manageSm4Key(Card& card, const Command& command)
{
    require(command.p1 == kImport, kWrongParameters);
    return manageKey(card, command, Cipher::sm4);
}

Reply runSm1Ecb(Card& card, const Command& command)
{
    return runEcb(card, command, Cipher::sm1, kFirstChunk);
}

Reply runSsf33Ecb(Card& card, const Command& command)
{
    return runEcb(card, command, Cipher::ssf33, 0);
}

Reply runSm4Ecb(Card& card, const Command& command)
{
    return runEcb(card, command, Cipher::sm4, kFirstChunk);
}

Reply runSm1Cbc(Card& card, const Command& command)
{
    require(placeOf(command) == kFirstChunk || placeOf(command) == kLaterChunk, kWrongParameters);
    const Bytes key = keyOf(card, command, Cipher::sm1);
    Fields fields{command.data};
    const View iv =
        placeOf(command) == kFirstChunk ? fields.take(kBlockSize) : View{card.session.chainingValue};
    require(!iv.empty(), kOutOfSequence);

    const View input = chunkThatFits(card, fields.rest());
    Bytes output = cbc(Cipher::sm1, key, iv, input, directionOf(command));
    const View ciphertext = directionOf(command) == Direction::encrypt ? View{output} : input;
    card.session.chainingValue = copyOf(ciphertext.last(kBlockSize));
    return {std::move(output)};
}

Reply digestWithSm3(Card& card, const Command& command)
{
    constexpr BYTE kWholeMessage = 0x81;
    constexpr BYTE kFirstBlock = 0x01;
    constexpr BYTE kMiddleBlock = 0x02;
    constexpr BYTE kLastBlock = 0x03;

    std::optional<Bytes>& input = card.session.digestInput;
    if (command.p1 == kWholeMessage || command.p1 == kFirstBlock)
        input.emplace();
    else
        require(command.p1 == kMiddleBlock || command.p1 == kLastBlock, kWrongParameters);
    require(input.has_value(), kOutOfSequence);

    append(*input, command.data);
    if (command.p1 == kFirstBlock || command.p1 == kMiddleBlock)
        return {};
    return {sm3(*std::exchange(input, std::nullopt))};
}

}  // namespace qk::sim
