#include "base/Libcrypto.h"

#include "platform/PrivateLibcrypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

namespace qk {
namespace {

struct OwnContext {
    OSSL_LIB_CTX* context = nullptr;
    OSSL_PROVIDER* standard = nullptr;
    OSSL_PROVIDER* legacy = nullptr;  ///< DES, RC2 and RC4; without it only those fail
};

OwnContext g_own;

OSSL_LIB_CTX* makeContext()
{
    // An exit handler would outlive the DLL, and a configuration file is not ours to trust.
    if (platform::kHasPrivateLibcrypto)
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

    g_own.context = OSSL_LIB_CTX_new();
    require(g_own.context, ERROR_NOT_ENOUGH_MEMORY);
    ERR_set_mark();
    g_own.standard = OSSL_PROVIDER_load(g_own.context, "default");
    g_own.legacy = OSSL_PROVIDER_load(g_own.context, "legacy");
    ERR_pop_to_mark();
    return g_own.context;
}

}  // namespace

CryptoScope::CryptoScope()
{
    static OSSL_LIB_CTX* const context = makeContext();
    hostContext_ = OSSL_LIB_CTX_set0_default(context);
    ERR_set_mark();
}

CryptoScope::~CryptoScope()
{
    ERR_pop_to_mark();
    OSSL_LIB_CTX_set0_default(hostContext_);
}

void stopPrivateLibcrypto() noexcept
{
    if (!platform::kHasPrivateLibcrypto || !g_own.context)
        return;
    for (OSSL_PROVIDER* provider : {g_own.legacy, g_own.standard}) {
        if (provider)
            OSSL_PROVIDER_unload(provider);
    }
    OSSL_LIB_CTX_free(g_own.context);
    OPENSSL_cleanup();
}

}  // namespace qk
