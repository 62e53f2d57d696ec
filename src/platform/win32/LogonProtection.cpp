// CryptProtectMemory for the same logon. A protected block is the payload and its SHA-512 digest, enciphered
// together: the system keeps no check of its own.
#include "platform/LogonProtection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <wincrypt.h>

#include <array>

namespace qk::platform {
namespace {

using Block = std::span<BYTE, kProtectedBlockSize>;
using Digest = std::span<BYTE, kProtectedBlockSize - kProtectedPayloadSize>;

static_assert(kProtectedBlockSize % CRYPTPROTECTMEMORY_BLOCK_SIZE == 0);
static_assert(Digest::extent == SHA512_DIGEST_LENGTH);

bool digestPayload(Block block, Digest digest) noexcept
{
    return EVP_Digest(block.data(), kProtectedPayloadSize, digest.data(), nullptr, EVP_sha512(), nullptr) > 0;
}

void wipeFrom(std::size_t offset, Block block) noexcept
{
    SecureZeroMemory(&block[offset], block.size() - offset);
}

}  // namespace

bool protectForLogon(Block block) noexcept
{
    const bool done = digestPayload(block, block.last<Digest::extent>()) &&
                      CryptProtectMemory(block.data(), block.size(), CRYPTPROTECTMEMORY_SAME_LOGON);
    if (!done)
        wipeFrom(0, block);
    return done;
}

// Windows turns the block of another logon into noise and calls that success, and a writer that was killed
// in its copy leaves the front of its block over the rest of the old one: neither matches its digest.
bool unprotectForLogon(Block block) noexcept
{
    std::array<BYTE, Digest::extent> digest{};
    const bool done = CryptUnprotectMemory(block.data(), block.size(), CRYPTPROTECTMEMORY_SAME_LOGON) &&
                      digestPayload(block, digest) &&
                      CRYPTO_memcmp(digest.data(), &block[kProtectedPayloadSize], digest.size()) == 0;
    SecureZeroMemory(digest.data(), digest.size());
    wipeFrom(done ? kProtectedPayloadSize : 0, block);
    return done;
}

}  // namespace qk::platform
