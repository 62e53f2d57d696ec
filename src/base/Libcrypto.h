// The library's own libcrypto context, with the default and the legacy provider.
#pragma once

#include "base/Bytes.h"
#include "base/Failure.h"

#include <openssl/types.h>

namespace qk {

/// While it lives, this thread's libcrypto calls run in the library's own context, and the errors that
/// they queue are dropped at its end. The first scope makes the context: never open one at start-up.
class CryptoScope {
public:
    CryptoScope();
    ~CryptoScope();
    CryptoScope(const CryptoScope&) = delete;
    CryptoScope& operator=(const CryptoScope&) = delete;

private:
    OSSL_LIB_CTX* hostContext_;
};

/// Runs one of libcrypto's i2d functions, inside a scope; QK_ERR_CRYPT_FAILED when it cannot encode.
template <class Object>
SecretBytes encodeDer(int (*encode)(const Object*, BYTE**), const Object* object)
{
    const int length = encode(object, nullptr);
    require(length > 0, QK_ERR_CRYPT_FAILED);
    SecretBytes der(length);
    BYTE* next = der.data();
    require(encode(object, &next) == length, QK_ERR_GENERAL);
    return der;
}

/// Releases the context and a libcrypto that is linked in, when the library is unloaded. A libcrypto that
/// the host shares keeps the context: it refers to it until every thread that used it has ended.
void stopPrivateLibcrypto() noexcept;

}  // namespace qk
