#include "platform/LogonProtection.h"

#include <wincrypt.h>

#include <algorithm>

namespace qk::platform {
namespace {

using Block = std::span<BYTE, kProtectedBlockSize>;

static_assert(kProtectedBlockSize % CRYPTPROTECTMEMORY_BLOCK_SIZE == 0);

void wipeFrom(std::size_t offset, Block block) noexcept
{
    SecureZeroMemory(&block[offset], block.size() - offset);
}

}  // namespace

bool protectForLogon(Block block) noexcept
{
    wipeFrom(kProtectedPayloadSize, block);
    const bool done = CryptProtectMemory(block.data(), block.size(), CRYPTPROTECTMEMORY_SAME_LOGON);
    if (!done)
        wipeFrom(0, block);
    return done;
}

// Windows turns the block of another logon into noise and calls that success. The zeros behind the payload
// tell the two apart.
bool unprotectForLogon(Block block) noexcept
{
    const bool done =
        CryptUnprotectMemory(block.data(), block.size(), CRYPTPROTECTMEMORY_SAME_LOGON) &&
        std::all_of(block.begin() + kProtectedPayloadSize, block.end(), [](BYTE byte) { return byte == 0; });
    if (!done)
        wipeFrom(0, block);
    return done;
}

}  // namespace qk::platform
