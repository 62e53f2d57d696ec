#pragma once

#include "base/Bytes.h"
#include "platform/Owned.h"

#include <openssl/evp.h>

#include <optional>

namespace qk {

/// libcrypto's cipher for an algorithm id, a mode and a key length; any other is an invalid argument.
const EVP_CIPHER* QK_GetEvpCipher(DWORD algorithm, DWORD mode, DWORD keyBits);

/// One of libcrypto's ciphers under way, with its own buffering and padding. What fails is QK_ERR_GENERAL.
class EvpCipher {
public:
    /// Key and IV are zero-filled or cut to what the cipher takes.
    EvpCipher(const EVP_CIPHER* cipher, DWORD direction, ByteView key, ByteView iv);

    std::size_t blockSize() const noexcept { return EVP_CIPHER_CTX_get_block_size(context_.get()); }

    SecretBytes update(ByteView input);

    /// Nothing when libcrypto refuses the end: bad padding, or no whole block. Leaves the cipher as it was.
    std::optional<SecretBytes> finish() const;

private:
    using Context = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
    static Context newContext();

    Context context_;
};

}  // namespace qk
