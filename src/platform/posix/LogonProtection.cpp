// AES-256-GCM under the logon's key. A protected block is the enciphered payload, a random nonce and the tag.
#include "platform/LogonProtection.h"

#include "platform/Owned.h"
#include "platform/posix/LogonKey.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>

namespace qk::platform {
namespace {

using Block = std::span<BYTE, kProtectedBlockSize>;
using Cipher = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

constexpr std::size_t kNonceOffset = kProtectedPayloadSize;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagOffset = kNonceOffset + kNonceSize;
constexpr std::size_t kTagSize = 16;
static_assert(kTagOffset + kTagSize <= kProtectedBlockSize);

enum Direction { kDecipher = 0, kEncipher = 1 };

/// Runs the cipher over the payload; null on failure.
Cipher transformPayload(Block block, Direction direction) noexcept
{
    const LogonKey key;
    Cipher cipher{EVP_CIPHER_CTX_new()};
    int length = 0;
    const bool done =
        key && cipher &&
        EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), &block[kNonceOffset],
                          direction) &&
        EVP_CipherUpdate(cipher.get(), block.data(), &length, block.data(), kProtectedPayloadSize);
    return done ? std::move(cipher) : nullptr;
}

/// Makes or checks the tag. In this mode the last step delivers no more data.
bool finish(const Cipher& cipher, Block block) noexcept
{
    int length = 0;
    return EVP_CipherFinal_ex(cipher.get(), block.data(), &length) > 0;
}

bool seal(Block block) noexcept
{
    if (getentropy(&block[kNonceOffset], kNonceSize) != 0)
        return false;
    const Cipher cipher = transformPayload(block, kEncipher);
    return cipher && finish(cipher, block) &&
           EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, &block[kTagOffset]) > 0;
}

bool unseal(Block block) noexcept
{
    const Cipher cipher = transformPayload(block, kDecipher);
    return cipher &&
           EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, &block[kTagOffset]) > 0 &&
           finish(cipher, block);
}

void wipeFrom(std::size_t offset, Block block) noexcept
{
    explicit_bzero(&block[offset], block.size() - offset);
}

}  // namespace

bool protectForLogon(Block block) noexcept
{
    const bool done = seal(block);
    wipeFrom(done ? kTagOffset + kTagSize : 0, block);
    return done;
}

bool unprotectForLogon(Block block) noexcept
{
    const bool done = unseal(block);
    wipeFrom(done ? kProtectedPayloadSize : 0, block);
    return done;
}

}  // namespace qk::platform
