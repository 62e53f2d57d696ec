#include "sim/commands/Access.h"

#include <qk/cos.h>

namespace qk::sim {

void demand(const Card& card, BYTE condition)
{
    const int lowest = condition >> 4;
    const int highest = condition & 0x0F;
    require(!card.activated || (lowest <= card.session.level && card.session.level <= highest),
            kAccessDenied);
}

void demand(const Card& card, WORD access, Right right)
{
    demand(card, static_cast<BYTE>(access >> static_cast<int>(right)));
}

bool holdsPrivateKey(const File& file)
{
    return file.type == QK_EFTYPE_PRIKEY || file.type == QK_EFTYPE_SM2_PRIKEY;
}

File& keyPairFile(Card& card, WORD id, KeyHalf half, Right right)
{
    File& file = found(card.file(card.session.currentDf, id), kNoSuchFile);
    require(half == KeyHalf::privateKey ? holdsPrivateKey(file) : file.type == QK_EFTYPE_PUBKEY,
            kWrongFileType);
    demand(card, file.access, right);
    return file;
}

KeyPairFiles takeKeyPairFiles(Card& card, Fields& fields)
{
    const WORD privateId = fields.word();
    const WORD publicId = fields.word();
    fields.end();
    return {keyPairFile(card, privateId, KeyHalf::privateKey, Right::change),
            keyPairFile(card, publicId, KeyHalf::publicKey, Right::change)};
}

Key& usableKey(Card& card, BYTE id, std::initializer_list<BYTE> kinds)
{
    const auto matches = [&](const Key& key) {
        return key.id == id && (key.kind == kAnyKind || std::ranges::count(kinds, key.kind) > 0);
    };
    for (const WORD df : {card.session.currentDf, kMasterFile}) {
        File* file = card.keyFile(df);
        if (!file)
            continue;
        if (const auto key = std::ranges::find_if(file->keys, matches); key != file->keys.end()) {
            demand(card, key->useCondition);
            return *key;
        }
    }
    refuse(kNoSuchKey);
}

Bytes& keySlot(const Card& card, CipherKeys& keys, Cipher cipher)
{
    switch (cipher) {
    case Cipher::sm1:
        require(card.profile.capabilities & kHasSm1, kUnknownInstruction);
        return keys.sm1;
    case Cipher::ssf33:
        require(card.profile.capabilities & kHasSsf33, kUnknownInstruction);
        return keys.ssf33;
    case Cipher::sm4:
        return keys.sm4;
    }
    refuse(kWrongParameters);
}

View sessionKey(Card& card, Cipher cipher)
{
    const Bytes& key = keySlot(card, card.session.keys, cipher);
    require(!key.empty(), kNoSuchKey);
    return key;
}

void loadSessionKey(Card& card, Cipher cipher, View key)
{
    Bytes& slot = keySlot(card, card.session.keys, cipher);
    require(key.size() == keySizeOf(cipher) || key.size() == kBlockSize, kWrongLength);
    slot = resized(key, keySizeOf(cipher));
}

Reply deliver(Card& card, Bytes result)
{
    if (!card.profile.moreDataReplies || result.size() > 0xFF)
        return {std::move(result)};
    card.session.waitingReply = std::move(result);
    return {.status = static_cast<WORD>(kMoreData | card.session.waitingReply.size())};
}

}  // namespace qk::sim
