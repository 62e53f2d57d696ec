#include "api/sm2/Sm2Test.h"

namespace qk::test {
namespace {

Bytes rightHalves(std::span<const BYTE, 64> first, std::span<const BYTE, 64> second)
{
    return join({first.last(32), second.last(32)});
}

}  // namespace

Bytes pointIn(const mn_SM2_pub_st& key)
{
    return join({Bytes{0x04}, rightHalves(key.XCoordinate, key.YCoordinate)});
}

Bytes signatureIn(const mn_SM2_sign_st& signature)
{
    return rightHalves(signature.r, signature.s);
}

Bytes ciphertextIn(const mn_SM2_Pub_Crypto_st& ciphertext)
{
    return join({Bytes{0x04}, rightHalves(ciphertext.XCoordinate, ciphertext.YCoordinate),
                 std::span{ciphertext.Cipher}.first(ciphertext.dwCipherLen), ciphertext.HASH});
}

void prepare(Token& token)
{
    token.formatAndLogIn();
    EXPECT_EQ(QKCreateContainer(token.hCard(), kContainer), ERROR_SUCCESS);
}

Bytes generateKeyPair(const Token& token)
{
    mn_SM2_pub_st key{};
    EXPECT_EQ(QKGenSM2KeyPair(token.hCard(), kContainer, 0, &key), ERROR_SUCCESS);
    return pointIn(key);
}

Bytes Sm2Test::digestFor(const Bytes& point)
{
    const auto key = as<mn_SM2_pub_st>(rightAligned(point));
    const Bytes id = bytesOf(kDefaultSm2Id);
    Bytes z(32);
    DWORD length = lengthOf(z);
    EXPECT_EQ(QKGetZ(hCard(), &key, id.data(), lengthOf(id), z.data(), &length), ERROR_SUCCESS);

    const Bytes input = join({z, kMessage});
    Bytes digest(32);
    EXPECT_EQ(QKHashDataSM3(hCard(), input.data(), lengthOf(input), digest.data(), &length), ERROR_SUCCESS);
    return digest;
}

Bytes Sm2Test::exportedPoint(DWORD keySpec)
{
    mn_SM2_pub_st key{};
    EXPECT_EQ(QKExportSM2PubKey(hCard(), kContainer, keySpec, &key), ERROR_SUCCESS);
    return pointIn(key);
}

Bytes Sm2Test::decryptedByContainer(DWORD keySpec, const Bytes& ciphertext)
{
    const auto record = as<mn_SM2_Pub_Crypto_st>(ciphertextRecord(ciphertext));
    Bytes plaintext(256);
    DWORD length = lengthOf(plaintext);
    EXPECT_EQ(QKSM2DecryptByCon(hCard(), kContainer, keySpec, &record, plaintext.data(), &length),
              ERROR_SUCCESS);
    plaintext.resize(length);
    return plaintext;
}

DWORD Sm2Test::containerParameter()
{
    DWORD parameter = 0;
    EXPECT_EQ(QKGetContainerParam(hCard(), kContainer, &parameter), ERROR_SUCCESS);
    return parameter;
}

}  // namespace qk::test
