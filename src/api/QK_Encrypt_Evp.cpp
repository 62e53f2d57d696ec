#include "api/QK_Encrypt_Evp.h"

#include "base/Libcrypto.h"

#include <qk/ciphers.h>

#include <climits>

namespace qk {
namespace {

constexpr struct {
    DWORD algorithm;
    DWORD mode;
    DWORD keyBits;
    const EVP_CIPHER* (*cipher)();
} kCiphers[] = {
    {QK_ALG_DES, ECB_MODE, 64, EVP_des_ecb},       {QK_ALG_DES, CBC_MODE, 64, EVP_des_cbc},
    {QK_ALG_3DES, ECB_MODE, 192, EVP_des_ede3},    {QK_ALG_3DES, CBC_MODE, 192, EVP_des_ede3_cbc},
    {QK_ALG_3DES_112, ECB_MODE, 128, EVP_des_ede}, {QK_ALG_3DES_112, CBC_MODE, 128, EVP_des_ede_cbc},
    {QK_ALG_RC2, ECB_MODE, 40, EVP_rc2_ecb},       {QK_ALG_RC2, ECB_MODE, 64, EVP_rc2_ecb},
    {QK_ALG_RC2, ECB_MODE, 128, EVP_rc2_ecb},      {QK_ALG_RC2, CBC_MODE, 40, EVP_rc2_40_cbc},
    {QK_ALG_RC2, CBC_MODE, 64, EVP_rc2_64_cbc},    {QK_ALG_RC2, CBC_MODE, 128, EVP_rc2_cbc},
    {QK_ALG_RC4, CRYPT_MODE_CTS, 40, EVP_rc4_40},  {QK_ALG_RC4, CRYPT_MODE_CTS, 128, EVP_rc4},
};

}  // namespace

const EVP_CIPHER* QK_GetEvpCipher(DWORD algorithm, DWORD mode, DWORD keyBits)
{
    for (const auto& row : kCiphers) {
        if (row.algorithm == algorithm && row.mode == mode && row.keyBits == keyBits)
            return row.cipher();
    }
    throw InvalidArgument{};
}

EvpCipher::Context EvpCipher::newContext()
{
    Context context{EVP_CIPHER_CTX_new()};
    require(context != nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return context;
}

EvpCipher::EvpCipher(const EVP_CIPHER* cipher, DWORD direction, ByteView key, ByteView iv)
{
    Secret<EVP_MAX_KEY_LENGTH> filledKey;
    Secret<EVP_MAX_IV_LENGTH> filledIv;
    copyFrontInto(filledKey, key);
    copyFrontInto(filledIv, iv);

    const CryptoScope scope;
    context_ = newContext();
    require(EVP_CipherInit(context_.get(), cipher, filledKey.data(), filledIv.data(),
                           direction == ENCRYPT_MODE) == 1,
            QK_ERR_GENERAL);
}

SecretBytes EvpCipher::update(ByteView input)
{
    requireArgument(input.size() <= INT_MAX - EVP_MAX_BLOCK_LENGTH);
    // libcrypto may write a block more than it delivers, so it never gets the caller's buffer.
    SecretBytes output(input.size() + blockSize());
    int length = 0;
    const CryptoScope scope;
    require(EVP_CipherUpdate(context_.get(), output.data(), &length, input.data(),
                             static_cast<int>(input.size())) == 1,
            QK_ERR_GENERAL);
    output.resize(length);
    return output;
}

std::optional<SecretBytes> EvpCipher::finish() const
{
    SecretBytes output(blockSize());
    int length = 0;
    const CryptoScope scope;
    // libcrypto decrypts the last block where it lies, and after bad padding would decrypt it once more.
    const Context copy = newContext();
    require(EVP_CIPHER_CTX_copy(copy.get(), context_.get()) == 1, QK_ERR_GENERAL);
    if (EVP_CipherFinal_ex(copy.get(), output.data(), &length) != 1)
        return std::nullopt;
    output.resize(length);
    return output;
}

}  // namespace qk
