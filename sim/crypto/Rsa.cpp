#include "sim/crypto/Rsa.h"

#include "sim/crypto/Libcrypto.h"
#include "sim/crypto/Symmetric.h"

#include <openssl/core_names.h>

namespace qk::sim {
namespace {

constexpr BYTE kSignatureBlock = 1;
constexpr BYTE kEncryptionBlock = 2;

/// The bytes of a block that are neither padding nor payload: 00, the type, and the 00 between the two.
constexpr std::size_t kFrameSize = 3;
constexpr std::ptrdiff_t kShortestPadding = 8;

constexpr BYTE kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                    0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

Bytes partOf(const PKey& key, const char* name, std::size_t size)
{
    BIGNUM* part = nullptr;
    check(EVP_PKEY_get_bn_param(key.get(), name, &part));
    return toBytes(Number{part}.get(), size);
}

Number product(const Number& left, const Number& right)
{
    Number result = newNumber();
    check(BN_mul(result.get(), left.get(), right.get(), Scratch{made(BN_CTX_new())}.get()));
    return result;
}

Number power(const Number& base, View exponent, const Number& modulus)
{
    Number result = newNumber();
    check(BN_mod_exp_mont(result.get(), base.get(), toNumber(exponent).get(), modulus.get(),
                          Scratch{made(BN_CTX_new())}.get(), nullptr));
    return result;
}

Number inputOf(View block, const Number& modulus, std::size_t modulusSize)
{
    require(block.size() == modulusSize, kWrongLength);
    Number input = toNumber(block);
    require(BN_cmp(input.get(), modulus.get()) < 0, kBadData);
    return input;
}

Bytes framed(BYTE type, View padding, View payload)
{
    return join({Bytes{0, type}, padding, Bytes{0}, payload});
}

}  // namespace

RsaKeyPair generateRsa(std::size_t modulusSize)
{
    const PKey key{made(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", modulusSize * 8))};
    const std::size_t half = modulusSize / 2;
    return {{.n = partOf(key, OSSL_PKEY_PARAM_RSA_N, modulusSize),
             .e = partOf(key, OSSL_PKEY_PARAM_RSA_E, kExponentSize)},
            {.q = partOf(key, OSSL_PKEY_PARAM_RSA_FACTOR2, half),
             .p = partOf(key, OSSL_PKEY_PARAM_RSA_FACTOR1, half),
             .qInverse = partOf(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half),
             .dq = partOf(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half),
             .dp = partOf(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half)}};
}

bool belongTogether(const RsaKeyPair& pair)
{
    const Number modulus = product(toNumber(pair.privateKey.p), toNumber(pair.privateKey.q));
    return BN_cmp(modulus.get(), toNumber(pair.publicKey.n).get()) == 0;
}

Bytes rsaPublic(const RsaPublicKey& key, View block)
{
    const Number n = toNumber(key.n);
    return toBytes(power(inputOf(block, n, key.n.size()), key.e, n).get(), key.n.size());
}

// A key file holds neither exponent, and libcrypto's RSA objects cannot do without them.
Bytes rsaPrivate(const RsaPrivateKey& key, View block)
{
    const Number p = toNumber(key.p);
    const Number q = toNumber(key.q);
    const Number input = inputOf(block, product(p, q), key.modulusSize());
    const Number modP = power(input, key.dp, p);
    const Number modQ = power(input, key.dq, q);

    const Number h = newNumber();
    check(BN_sub(h.get(), modP.get(), modQ.get()));
    check(BN_mod_mul(h.get(), h.get(), toNumber(key.qInverse).get(), p.get(),
                     Scratch{made(BN_CTX_new())}.get()));
    const Number result = product(h, q);
    check(BN_add(result.get(), result.get(), modQ.get()));
    return toBytes(result.get(), key.modulusSize());
}

Bytes rsaSignSha1(const RsaPrivateKey& key, View message)
{
    const Bytes digestInfo = join({kSha1DigestInfo, sha1(message)});
    const Bytes padding(key.modulusSize() - kFrameSize - digestInfo.size(), 0xFF);
    return rsaPrivate(key, framed(kSignatureBlock, padding, digestInfo));
}

Bytes rsaWrap(const RsaPublicKey& key, View secret)
{
    Bytes padding = randomBytes(key.n.size() - kFrameSize - secret.size());
    std::ranges::replace(padding, BYTE{0}, BYTE{1});
    return rsaPublic(key, framed(kEncryptionBlock, padding, secret));
}

Bytes rsaUnwrap(const RsaPrivateKey& key, View block)
{
    const Bytes plain = rsaPrivate(key, block);
    const auto padding = plain.begin() + 2;
    const auto separator = std::find(padding, plain.end(), 0);
    require(plain[0] == 0 && plain[1] == kEncryptionBlock, kBadData);
    require(separator != plain.end() && separator - padding >= kShortestPadding, kBadData);
    return {separator + 1, plain.end()};
}

}  // namespace qk::sim
