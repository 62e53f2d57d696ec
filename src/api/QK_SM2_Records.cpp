#include "api/QK_SM2_Records.h"

#include "CosAPI/CosSM2Fun.h"
#include "base/Failure.h"

#include <qk/cos.h>

namespace qk {
namespace {

/// Splits 64 bytes into the numbers of two fields.
void storePair(ByteView pair, ByteSpan first, ByteSpan second)
{
    copyInto(first, pair.first(kSm2NumberSize));
    copyInto(second, pair.subspan(kSm2NumberSize, kSm2NumberSize));
}

}  // namespace

SecretBytes pointOf(const mn_SM2_pub_st& key, Placement placement)
{
    return concatenate(
        {kPointForm, numberIn(key.XCoordinate, placement), numberIn(key.YCoordinate, placement)});
}

void storePoint(ByteView point, mn_SM2_pub_st& key, Placement placement)
{
    storePair(point.subspan(sizeof kPointForm), numberIn(key.XCoordinate, placement),
              numberIn(key.YCoordinate, placement));
}

ByteView CardOutput::atLeast(std::size_t least) const
{
    require(length_ >= least && length_ <= bytes_.size(), QK_ERR_CARD_RESPONSE);
    return ByteView{bytes_}.first(length_);
}

bool isSignableDigest(const BYTE* digest, DWORD length) noexcept
{
    return digest && length != 0 && length <= kLargestSm2Data;
}

DWORD signWithKeyFile(HANDLE device, DWORD keyId, const BYTE* digest, DWORD digestLength,
                      mn_SM2_sign_st& signature)
{
    CardOutput reply{100};
    const DWORD result =
        ZOR_SM2Singnature(device, keyId, digest, digestLength, reply.buffer(), reply.length());
    if (result == ERROR_SUCCESS)
        storePair(reply.atLeast(kSm2SignatureSize), numberIn(signature.r), numberIn(signature.s));
    return result;
}

bool hasValidLength(const mn_SM2_Pub_Crypto_st& ciphertext) noexcept
{
    return ciphertext.dwCipherLen != 0 && ciphertext.dwCipherLen <= kLongestSm2Plaintext;
}

SecretBytes decryptWithKeyFile(HANDLE device, DWORD keyId, const mn_SM2_Pub_Crypto_st& ciphertext,
                               std::size_t replyCapacity)
{
    const SecretBytes cardForm = concatenate({kPointForm,
                                              numberIn(ciphertext.XCoordinate),
                                              numberIn(ciphertext.YCoordinate),
                                              {ciphertext.Cipher, ciphertext.dwCipherLen},
                                              ciphertext.HASH});
    CardOutput reply{replyCapacity};
    check(ZOR_SM2Dec(device, keyId, cardForm.data(), lengthOf(cardForm), reply.buffer(), reply.length()));
    return concatenate({reply.atLeast(ciphertext.dwCipherLen)});
}

void encryptWithKeyFile(HANDLE device, DWORD keyId, ByteView plaintext, mn_SM2_Pub_Crypto_st& ciphertext)
{
    CardOutput reply{kCallerKeyReplyCapacity};
    check(ZOR_SM2Enc(device, keyId, plaintext.data(), lengthOf(plaintext), reply.buffer(), reply.length()));

    const ByteView cardForm = reply.atLeast(kSm2PointSize + plaintext.size() + sizeof ciphertext.HASH);
    storePair(cardForm.subspan(sizeof kPointForm), numberIn(ciphertext.XCoordinate),
              numberIn(ciphertext.YCoordinate));
    copyInto(ciphertext.Cipher, cardForm.subspan(kSm2PointSize, plaintext.size()));
    copyInto(ciphertext.HASH, cardForm.subspan(kSm2PointSize + plaintext.size(), sizeof ciphertext.HASH));
    ciphertext.dwCipherLen = lengthOf(plaintext);
}

}  // namespace qk
