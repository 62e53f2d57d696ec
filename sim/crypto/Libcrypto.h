// How the card uses libcrypto. In this folder, a libcrypto call that fails refuses the command as bad data.
#pragma once

#include "platform/Owned.h"
#include "sim/card/Apdu.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

namespace qk::sim {

/// While it lives, this thread's libcrypto calls work in the simulator's own context. The host's default
/// context and its error queue stay as they were.
class CryptoScope {
public:
    CryptoScope();
    ~CryptoScope();
    CryptoScope(const CryptoScope&) = delete;
    CryptoScope& operator=(const CryptoScope&) = delete;

private:
    OSSL_LIB_CTX* previous_;
};

inline void check(int result)
{
    require(result > 0, kBadData);
}

template <class T>
T* made(T* object)
{
    require(object != nullptr, kBadData);
    return object;
}

using Number = Owned<BIGNUM, BN_free>;
using Scratch = Owned<BN_CTX, BN_CTX_free>;
using PKey = Owned<EVP_PKEY, EVP_PKEY_free>;

Number newNumber();
Number toNumber(View bytes);

/// Right-aligned in a field of that size.
Bytes toBytes(const BIGNUM* number, std::size_t size);

Bytes randomBytes(std::size_t count);

}  // namespace qk::sim
