// Generating and using RSA keys, and moving a key pair under the SM1 session key.
#include "sim/commands/Handlers.h"
#include "sim/commands/RsaFiles.h"

#include <utility>

namespace qk::sim {
namespace {

constexpr BYTE kClassOf2048Bits = 0x90;

/// P1 and P2 of the export command that fetches a block.
constexpr WORD kFetchBlock = 0xFFFF;

/// The two files of a 2048-bit pair, in whole cipher blocks.
constexpr std::size_t kLongestKeyPair = 912;

Reply signShownText(const Card& card, const RsaPrivateKey& key)
{
    const Display& display = card.session.display;
    require(card.profile.display, kWrongLength);
    require(display.answer != Answer::pending, kHolderPending);
    require(display.answer != Answer::refused, kHolderRefused);
    return {rsaSignSha1(key, display.text)};
}

/// A pair travels as its public file and its private file, zero-filled to whole blocks, in ECB.
Reply startExport(Card& card, Fields& fields)
{
    require(fields.byte() == 0, kBadData);
    const KeyPairFiles files = takeKeyPairFiles(card, fields);
    demand(card, files.privateFile.access, Right::use);
    modulusSizeOf(files);  // refuses other keys

    Bytes plain = join({files.publicFile.content, files.privateFile.content});
    plain.resize((plain.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
    card.session.keyPairInTransit =
        ecb(Cipher::sm1, sessionKey(card, Cipher::sm1), plain, Direction::encrypt);
    return {encoded(plain.size(), 2)};
}

Reply fetchBlock(const Card& card, Fields& fields)
{
    const std::size_t offset = fields.word();
    const std::size_t size = fields.byte();
    fields.end();
    const View pair = card.session.keyPairInTransit;
    require(offset + size <= pair.size(), kWrongOffset);
    return {copyOf(pair.subspan(offset, size))};
}

}  // namespace

Reply generateRsaKey(Card& card, const Command& command)
{
    const std::size_t size = command.cla == kClassOf2048Bits ? kRsa2048 : kRsa1024;
    require(size == kRsa1024 || card.profile.chipType == kChipRsa2048, kUnknownInstruction);
    Fields fields{command.data};
    const KeyPairFiles files = takeKeyPairFiles(card, fields);
    require(modulusSizeOf(files) == size, kWrongFileType);
    store(generateRsa(size), files);
    return {};
}

Reply runRsaPublicKey(Card& card, const Command& command)
{
    return deliver(card, rsaPublic(rsaPublicKey(card, command.parameters()), command.data));
}

Reply runRsaPrivateKey(Card& card, const Command& command)
{
    const RsaPrivateKey key = rsaPrivateKey(card, command.parameters());
    return command.data.empty() ? signShownText(card, key) : deliver(card, rsaPrivate(key, command.data));
}

Reply exportRsaKeyPair(Card& card, const Command& command)
{
    Fields fields{command.data};
    if (command.parameters() == kFetchBlock)
        return fetchBlock(card, fields);
    require(command.parameters() == 0, kWrongParameters);
    return startExport(card, fields);
}

Reply receiveRsaKeyPair(Card& card, const Command& command)
{
    Bytes& pair = card.session.keyPairInTransit;
    const std::size_t offset = command.parameters();
    require(offset <= pair.size(), kWrongOffset);
    require(offset + command.data.size() <= kLongestKeyPair, kWrongLength);
    pair.resize(offset);
    append(pair, command.data);
    return {};
}

Reply installRsaKeyPair(Card& card, const Command& command)
{
    Fields ids{command.data};
    const KeyPairFiles files = takeKeyPairFiles(card, ids);
    const Bytes plain = ecb(Cipher::sm1, sessionKey(card, Cipher::sm1),
                            std::exchange(card.session.keyPairInTransit, {}), Direction::decrypt);

    Fields contents{plain};
    const RsaKeyPair pair{decodePublicKey(contents.take(files.publicFile.content.size())),
                          decodePrivateKey(contents.take(files.privateFile.content.size()))};
    require(pair.privateKey.modulusSize() == pair.publicKey.n.size() && belongTogether(pair), kBadData);
    store(pair, files);
    return {};
}

}  // namespace qk::sim
