// libcrypto's own RSA, big-number and DER functions, for callers.

#define OPENSSL_SUPPRESS_DEPRECATED

#include "base/Libcrypto.h"

#include <qk/wrappers.h>

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace qk;

namespace {

/// Calls libcrypto in the library's context, if the arguments allow it; the result is null or 0 otherwise.
template <class Result, class... Parameters>
Result forwardIf(bool isCallable, Result (*function)(Parameters...), auto... arguments) noexcept
{
    Result result{};
    if (isCallable) {
        resultOf([&] {
            const CryptoScope scope;
            result = function(arguments...);
        });
    }
    return result;
}

}  // namespace

RSA* QKAPI QK_RSA_new()
{
    return forwardIf(true, RSA_new);
}

void QKAPI QK_RSA_free(RSA* rsa)
{
    RSA_free(rsa);
}

int QKAPI QK_RSA_size(const RSA* rsa)
{
    return forwardIf(rsa && RSA_get0_n(rsa), RSA_size, rsa);
}

BIGNUM* QKAPI QK_BN_new()
{
    return forwardIf(true, BN_new);
}

BIGNUM* QKAPI QK_BN_bin2bn(const BYTE* bytes, int length, BIGNUM* number)
{
    return forwardIf(length == 0 || (bytes && length > 0), BN_bin2bn, bytes, length, number);
}

int QKAPI QK_BN_bn2bin(const BIGNUM* number, BYTE* bytes)
{
    return forwardIf(number && bytes, BN_bn2bin, number, bytes);
}

int QKAPI QK_BN_num_bits(const BIGNUM* number)
{
    return forwardIf(number, BN_num_bits, number);
}

int QKAPI QK_BN_num_bytes(const BIGNUM* number)
{
    return (QK_BN_num_bits(number) + 7) / 8;
}

DWORD QKAPI QK_BN_get_word(const BIGNUM* number)
{
    // A 64-bit libcrypto has wider words; what does not fit reads as it does on 32 bits.
    return static_cast<DWORD>(std::min<BN_ULONG>(forwardIf(number, BN_get_word, number), 0xFFFFFFFF));
}

int QKAPI QK_BN_set_word(BIGNUM* number, DWORD word)
{
    return forwardIf(number, BN_set_word, number, word);
}

RSA* QKAPI QK_d2i_RSAPublicKey(RSA** rsa, const BYTE** der, long length)
{
    return forwardIf(der && *der, d2i_RSAPublicKey, rsa, der, length);
}

RSA* QKAPI QK_d2i_RSAPrivateKey(RSA** rsa, const BYTE** der, long length)
{
    return forwardIf(der && *der, d2i_RSAPrivateKey, rsa, der, length);
}

int QKAPI QK_i2d_RSAPublicKey(const RSA* rsa, BYTE** der)
{
    return forwardIf(rsa, i2d_RSAPublicKey, rsa, der);
}

int QKAPI QK_i2d_RSAPrivateKey(const RSA* rsa, BYTE* der, DWORD* pdwLen)
{
    if (!rsa || !pdwLen)
        return 0;
    int length = forwardIf(true, i2d_RSAPrivateKey, rsa, nullptr);
    if (der && length > 0 && *pdwLen >= static_cast<DWORD>(length))
        length = forwardIf(true, i2d_RSAPrivateKey, rsa, &der);
    *pdwLen = length;
    return length;
}

X509_SIG* QKAPI QK_d2i_X509_SIG(X509_SIG** digestInfo, const BYTE** der, long length)
{
    return forwardIf(der && *der, d2i_X509_SIG, digestInfo, der, length);
}

void QKAPI QK_X509_SIG_free(X509_SIG* digestInfo)
{
    X509_SIG_free(digestInfo);
}

int QKAPI QK_OBJ_obj2nid(const ASN1_OBJECT* object)
{
    return forwardIf(object, OBJ_obj2nid, object);
}
