#include "sim/crypto/Libcrypto.h"

#include "platform/PrivateLibcrypto.h"

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qk::sim {
namespace {

OSSL_LIB_CTX* startLibcrypto()
{
    // A copy of libcrypto that is linked in must leave no exit handler behind when the library is unloaded.
    // How a shared one starts is the host's decision.
    if constexpr (platform::kHasPrivateLibcrypto)
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

    Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> context{OSSL_LIB_CTX_new()};
    if (!context || !OSSL_PROVIDER_load(context.get(), "default"))
        throw std::runtime_error{"libcrypto does not start"};
    return context.release();
}

/// Never freed: at exit, libcrypto may be gone first.
OSSL_LIB_CTX* ownContext()
{
    static OSSL_LIB_CTX* const context = startLibcrypto();
    return context;
}

}  // namespace

CryptoScope::CryptoScope() : previous_{OSSL_LIB_CTX_set0_default(ownContext())}
{
    ERR_set_mark();
}

CryptoScope::~CryptoScope()
{
    ERR_pop_to_mark();
    OSSL_LIB_CTX_set0_default(previous_);
}

Number newNumber()
{
    return Number{made(BN_new())};
}

Number toNumber(View bytes)
{
    return Number{made(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr))};
}

Bytes toBytes(const BIGNUM* number, std::size_t size)
{
    Bytes bytes(size);
    check(BN_bn2binpad(number, bytes.data(), static_cast<int>(size)));
    return bytes;
}

Bytes randomBytes(std::size_t count)
{
    Bytes bytes(count);
    check(RAND_bytes_ex(nullptr, bytes.data(), count, 0));
    return bytes;
}

}  // namespace qk::sim
