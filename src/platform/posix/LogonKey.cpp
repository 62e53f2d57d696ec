#include "platform/posix/LogonKey.h"

#include "platform/NamedMutex.h"
#include "platform/posix/ObjectFolder.h"

#include <linux/keyctl.h>
#include <sys/syscall.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace qk::platform {
namespace {

bool makeRandom(LogonKey::Bytes& key) noexcept
{
    return getentropy(key.data(), key.size()) == 0;
}

bool obtainFromKeyring(long keyring, LogonKey::Bytes& key)
{
    // A program that changed its user may still have the keyring of the one before.
    const std::string name = "vantorel:logon:" + std::to_string(geteuid());
    const long id = syscall(SYS_keyctl, KEYCTL_SEARCH, keyring, "user", name.c_str(), 0);
    if (id >= 0)
        return syscall(SYS_keyctl, KEYCTL_READ, id, key.data(), key.size()) == std::ssize(key);
    return makeRandom(key) &&
           syscall(SYS_add_key, "user", name.c_str(), key.data(), key.size(), keyring) >= 0;
}

bool obtainFromFile(LogonKey::Bytes& key) noexcept
{
    const Descriptor folder = openObjectFolder();
    if (!folder)
        return false;
    // The dot keeps the file from being taken for the name of an object.
    const Descriptor file{".logon-key", O_RDWR | O_CREAT | O_NOFOLLOW, folder.get()};
    return pread(file.get(), key.data(), key.size(), 0) == std::ssize(key) ||
           (makeRandom(key) && pwrite(file.get(), key.data(), key.size(), 0) == std::ssize(key));
}

bool obtain(LogonKey::Bytes& key)
{
    // Without the lock, two first users would each make a key and one would replace the other's.
    NamedMutex mutex{"logon key", NamedMutex::Security::standard};
    if (!mutex.lock())
        return false;
    const std::scoped_lock guard{std::adopt_lock, mutex};

    // Not asking for creation gives a process without a logon the user's default keyring, not one of its own.
    const long keyring = syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0);
    return keyring >= 0 ? obtainFromKeyring(keyring, key) : obtainFromFile(key);
}

}  // namespace

LogonKey::LogonKey() noexcept
{
    try {
        known_ = obtain(bytes_);
    } catch (const std::bad_alloc&) {
        known_ = false;
    }
}

LogonKey::~LogonKey()
{
    explicit_bzero(bytes_.data(), bytes_.size());
}

}  // namespace qk::platform
