#include "sim/crypto/Symmetric.h"

#include "sim/crypto/Libcrypto.h"

namespace qk::sim {
namespace {

Bytes digest(const EVP_MD* algorithm, View message)
{
    Bytes result(EVP_MD_get_size(algorithm));
    check(EVP_Digest(message.data(), message.size(), result.data(), nullptr, algorithm, nullptr));
    return result;
}

Bytes runCipher(const EVP_CIPHER* algorithm, View key, View iv, View data, Direction direction)
{
    require(std::ssize(key) == EVP_CIPHER_get_key_length(algorithm), kBadData);
    require(std::ssize(iv) == EVP_CIPHER_get_iv_length(algorithm), kBadData);
    require(!data.empty() && data.size() % EVP_CIPHER_get_block_size(algorithm) == 0, kWrongLength);

    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context{made(EVP_CIPHER_CTX_new())};
    check(EVP_CipherInit(context.get(), algorithm, key.data(), iv.data(), direction == Direction::encrypt));
    check(EVP_CIPHER_CTX_set_padding(context.get(), 0));
    Bytes result(data.size());
    int written = 0;
    check(
        EVP_CipherUpdate(context.get(), result.data(), &written, data.data(), static_cast<int>(data.size())));
    return result;
}

Bytes sm4KeyFor(Cipher cipher, View key)
{
    require(key.size() == keySizeOf(cipher), kBadData);
    if (cipher == Cipher::sm4)
        return copyOf(key);
    const Bytes name = cipher == Cipher::sm1 ? Bytes{'S', 'M', '1'} : Bytes{'S', 'S', 'F', '3', '3'};
    return resized(sm3(join({name, key})), keySizeOf(Cipher::sm4));
}

}  // namespace

Bytes sha1(View message)
{
    return digest(EVP_sha1(), message);
}

Bytes sm3(View message)
{
    return digest(EVP_sm3(), message);
}

Bytes tripleDes(View key, View block, Direction direction)
{
    return runCipher(EVP_des_ede_ecb(), key, {}, block, direction);
}

Bytes retailMac(View key, View message)
{
    // Triple DES with equal halves is single DES, which only the legacy provider has.
    const View firstHalf = key.first(kDesBlockSize);
    const Bytes chained = runCipher(EVP_des_ede_cbc(), join({firstHalf, firstHalf}), Bytes(kDesBlockSize),
                                    message, Direction::encrypt);
    const Bytes padding = resized(Bytes{0x80}, kDesBlockSize);
    return runCipher(EVP_des_ede_cbc(), key, View{chained}.last(kDesBlockSize), padding, Direction::encrypt);
}

Bytes ecb(Cipher cipher, View key, View data, Direction direction)
{
    return runCipher(EVP_sm4_ecb(), sm4KeyFor(cipher, key), {}, data, direction);
}

Bytes cbc(Cipher cipher, View key, View iv, View data, Direction direction)
{
    return runCipher(EVP_sm4_cbc(), sm4KeyFor(cipher, key), iv, data, direction);
}

}  // namespace qk::sim
