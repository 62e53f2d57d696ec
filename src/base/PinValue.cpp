#define OPENSSL_SUPPRESS_DEPRECATED

#include "base/PinValue.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

namespace qk {

PinValue QK_DigitsFromSeed(std::string_view seed) noexcept
{
    PinValue value;
    std::size_t taken = 0;
    Secret<MD5_DIGEST_LENGTH> digest;
    for (ByteView message = bytesOf(seed); taken < value.size(); message = digest) {
        Wiped<MD5_CTX> md5;
        MD5_Init(&md5);
        MD5_Update(&md5, message.data(), message.size());
        MD5_Final(digest.data(), &md5);

        for (const BYTE byte : digest) {
            if (taken < value.size() && (byte >> 4) <= 9 && (byte & 0x0F) <= 9)
                value[taken++] = byte;
        }
    }
    return value;
}

Secret<16> challengeResponseKey(const PinValue& pin, ByteView challenge) noexcept
{
    Wiped<SHA_CTX> sha1;
    Secret<SHA_DIGEST_LENGTH> digest;
    SHA1_Init(&sha1);
    SHA1_Update(&sha1, pin.data(), pin.size());
    SHA1_Update(&sha1, challenge.data(), challenge.size());
    SHA1_Final(digest.data(), &sha1);

    Secret<16> key;
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

}  // namespace qk
