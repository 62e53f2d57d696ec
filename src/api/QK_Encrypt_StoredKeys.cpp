#include "api/QK_Encrypt_StoredKeys.h"

#include "softcrypto/SM3.h"

#include <map>
#include <mutex>

namespace qk::stored_keys {
namespace {

using Fingerprint = std::array<BYTE, kSm3DigestSize>;

platform::CriticalSection g_lock;
std::map<std::pair<DeviceSerial, DWORD>, Fingerprint> g_fingerprints;

Fingerprint fingerprintOf(ByteView key)
{
    Fingerprint digest{};
    QK_SM3Digest(key, digest);
    return digest;
}

}  // namespace

bool isStored(const CardHandle& card, DWORD keyType, ByteView key)
{
    const std::scoped_lock lock{g_lock};
    const auto found = g_fingerprints.find({card.serial, keyType});
    return found != g_fingerprints.end() && found->second == fingerprintOf(key);
}

void remember(const CardHandle& card, DWORD keyType, ByteView key)
{
    const std::scoped_lock lock{g_lock};
    g_fingerprints[{card.serial, keyType}] = fingerprintOf(key);
}

void forget(const CardHandle& card, DWORD keyType)
{
    const std::scoped_lock lock{g_lock};
    g_fingerprints.erase({card.serial, keyType});
}

}  // namespace qk::stored_keys
