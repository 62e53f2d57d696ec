#include "support/ReferenceCipher.h"

#include "platform/Owned.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace qk::test {
namespace {

struct LegacyContext {
    using Provider = Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

    Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> context{OSSL_LIB_CTX_new()};
    Provider standard{OSSL_PROVIDER_load(context.get(), "default")};
    Provider legacy{OSSL_PROVIDER_load(context.get(), "legacy")};
};

}  // namespace

Bytes referenceEncrypt(const char* cipher, const Bytes& key, const Bytes& iv, const Bytes& plaintext,
                       Padding padding)
{
    static const LegacyContext own;
    const Owned<EVP_CIPHER, EVP_CIPHER_free> algorithm{EVP_CIPHER_fetch(own.context.get(), cipher, nullptr)};
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> state{EVP_CIPHER_CTX_new()};

    Bytes ciphertext(plaintext.size() + EVP_MAX_BLOCK_LENGTH);
    int front = 0;
    int rest = 0;
    const bool isDone = algorithm && std::ssize(key) >= EVP_CIPHER_get_key_length(algorithm.get()) &&
                        std::ssize(iv) >= EVP_CIPHER_get_iv_length(algorithm.get()) &&
                        EVP_EncryptInit(state.get(), algorithm.get(), key.data(), iv.data()) &&
                        EVP_CIPHER_CTX_set_padding(state.get(), padding == Padding::pkcs5) &&
                        EVP_EncryptUpdate(state.get(), ciphertext.data(), &front, plaintext.data(),
                                          static_cast<int>(plaintext.size())) &&
                        EVP_EncryptFinal_ex(state.get(), ciphertext.data() + front, &rest);
    if (!isDone)
        throw std::runtime_error{std::string{"libcrypto did not run "} + cipher};
    ciphertext.resize(front + rest);
    return ciphertext;
}

}  // namespace qk::test
