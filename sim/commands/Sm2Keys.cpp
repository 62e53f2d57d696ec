// Generating, importing and using SM2 keys, and the session keys that are agreed or moved under them.
#include "sim/commands/Access.h"
#include "sim/commands/Handlers.h"
#include "sim/crypto/Libcrypto.h"
#include "sim/crypto/Sm2.h"
#include "sim/crypto/Sm2Curve.h"

namespace qk::sim {
namespace {

// Each key stands at the start of its file.
constexpr std::size_t kPublicFileSize = 68;
constexpr std::size_t kPrivateFileSize = 36;

constexpr std::size_t kSessionKeySize = 16;

/// P2 of the generation command.
constexpr BYTE kTemporaryPair = 1;

std::span<BYTE> pointIn(File& file)
{
    require(file.content.size() == kPublicFileSize, kWrongFileType);
    return std::span{file.content}.first(kPointSize);
}

std::span<BYTE> privateKeyIn(File& file)
{
    require(file.content.size() == kPrivateFileSize, kWrongFileType);
    return std::span{file.content}.first(kSm2Size);
}

View usablePoint(Card& card, WORD id)
{
    return pointIn(keyPairFile(card, id, KeyHalf::publicKey, Right::use));
}

View usablePrivateKey(Card& card, WORD id)
{
    return privateKeyIn(keyPairFile(card, id, KeyHalf::privateKey, Right::use));
}

void storePair(View privateKey, const KeyPairFiles& files)
{
    const std::span<BYTE> pointField = pointIn(files.publicFile);
    const std::span<BYTE> keyField = privateKeyIn(files.privateFile);
    std::ranges::copy(sm2PointOf(privateKey), pointField.begin());
    std::ranges::copy(privateKey, keyField.begin());
}

/// A point that may have come without its form byte.
Bytes completedPoint(View bytes)
{
    return bytes.size() == kPointSize ? copyOf(bytes) : join({Bytes{kUncompressed}, bytes});
}

Bytes decipherPrivateKey(Card& card, Cipher cipher, View enciphered)
{
    Bytes key = ecb(cipher, sessionKey(card, cipher), enciphered, Direction::decrypt);
    sm2PointOf(key);  // refuses what is no key
    return key;
}

Reply importPrivateKey(Card& card, const Command& command, Cipher cipher)
{
    File& file = keyPairFile(card, command.parameters(), KeyHalf::privateKey, Right::change);
    const std::span<BYTE> field = privateKeyIn(file);
    std::ranges::copy(decipherPrivateKey(card, cipher, command.dataOfSize(kSm2Size)), field.begin());
    return {};
}

/// The private key under the SM1 session key, its point in the clear, and the two file ids.
Reply importKeyPair(Card& card, const Command& command)
{
    Fields fields{command.data};
    const View enciphered = fields.take(kSm2Size);
    const Bytes point = completedPoint(fields.allBut(2 * sizeof(WORD)));
    const KeyPairFiles files = takeKeyPairFiles(card, fields);

    const Bytes key = decipherPrivateKey(card, Cipher::sm1, enciphered);
    require(sm2PointOf(key) == point, kBadData);
    storePair(key, files);
    return {};
}

}  // namespace

Reply generateSm2KeyPair(Card& card, const Command& command)
{
    Fields fields{command.data};
    if (command.parameters() == kTemporaryPair) {
        fields.end();
        card.session.temporaryKey = generateSm2Key();
        return {sm2PointOf(card.session.temporaryKey)};
    }
    require(command.parameters() == 0, kWrongParameters);
    const KeyPairFiles files = takeKeyPairFiles(card, fields);
    storePair(generateSm2Key(), files);
    return {};
}

Reply calculateZ(Card& card, const Command& command)
{
    return {sm2Z(usablePoint(card, command.parameters()), command.data)};
}

Reply signWithSm2(Card& card, const Command& command)
{
    const View key = usablePrivateKey(card, command.parameters());
    return {sm2Sign(key, command.dataOfSize(kSm2Size))};
}

Reply verifyWithSm2(Card& card, const Command& command)
{
    const View point = usablePoint(card, command.parameters());
    const View data = command.dataOfSize(3 * kSm2Size);
    require(sm2Verify(point, data.first(kSm2Size), data.subspan(kSm2Size)), kBadSignature);
    return {};
}

Reply encryptWithSm2(Card& card, const Command& command)
{
    return {sm2Encrypt(usablePoint(card, command.parameters()), command.data)};
}

Reply decryptWithSm2(Card& card, const Command& command)
{
    return {sm2Decrypt(usablePrivateKey(card, command.parameters()), command.data)};
}

// The length says which half this is. The point follows from the private key, so it is only checked.
Reply importTemporaryKey(Card& card, const Command& command)
{
    if (command.data.size() == kSm2Size) {
        sm2PointOf(command.data);  // refuses what is no key
        card.session.temporaryKey = copyOf(command.data);
    } else {
        checkSm2Point(completedPoint(command.data));
    }
    return {};
}

Reply exchangeKey(Card& card, const Command& command)
{
    require(command.p2 <= 1, kWrongParameters);
    Sm2Exchange exchange{};
    exchange.initiator = command.p2 == 1;
    exchange.ownTemporaryKey = card.session.temporaryKey;

    Fields fields{command.data};
    exchange.ownKey = usablePrivateKey(card, fields.word());
    exchange.peerPoint = fields.take(kPointSize);
    exchange.peerTemporaryPoint = fields.take(kPointSize);
    exchange.ownZ = fields.take(kSm2Size);
    exchange.peerZ = fields.take(kSm2Size);
    fields.end();

    require(!exchange.ownTemporaryKey.empty(), kOutOfSequence);
    loadSessionKey(card, Cipher{command.p1}, sm2Agree(exchange, kSessionKeySize));
    card.session.temporaryKey.clear();
    return {};
}

// A card without a session key makes one. It goes on with the 16 bytes that it has sent, as the receiver
// will.
Reply exportSessionKey(Card& card, const Command& command)
{
    const Cipher cipher{command.p1};
    const Bytes& loaded = keySlot(card, card.session.keys, cipher);
    const Bytes key = loaded.empty() ? randomBytes(kSessionKeySize) : resized(loaded, kSessionKeySize);
    const Bytes ciphertext = sm2Encrypt(command.dataOfSize(kPointSize), key);
    loadSessionKey(card, cipher, key);
    return {copyOf(View{ciphertext}.subspan(1))};
}

Reply importSessionKey(Card& card, const Command& command)
{
    const View privateKey = usablePrivateKey(card, command.parameters());
    Fields fields{command.data};
    const View ciphertext = fields.take(kPointSize + kSessionKeySize + kSm2Size);
    const Cipher cipher{fields.byte()};
    fields.end();
    loadSessionKey(card, cipher, sm2Decrypt(privateKey, ciphertext));
    return {};
}

Reply importSm2KeyUnderSm1(Card& card, const Command& command)
{
    return command.parameters() == 0 ? importKeyPair(card, command)
                                     : importPrivateKey(card, command, Cipher::sm1);
}

Reply importSm2KeyUnderSm4(Card& card, const Command& command)
{
    return importPrivateKey(card, command, Cipher::sm4);
}

}  // namespace qk::sim
