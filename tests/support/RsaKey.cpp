#define OPENSSL_SUPPRESS_DEPRECATED

#include "support/RsaKey.h"

#include "platform/Owned.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qk::test {
namespace {

// The primes of the sample keys. Both pairs also suit the exponent 3.
constexpr const char* kP1024 = "E431C4FB3B7EAE7D998EC4E877E079EF71298CF9113EF7357469350C209F6869"
                               "CB36034A3CA410398C15BCD92ECAA8E739E673E5E8B55FC515631CAE030BB32D";
constexpr const char* kQ1024 = "F1F74DE8BB2BD1EF88C3E66E8A45AA804F614B3D12A768DC48AE1787FF591153"
                               "1559BCB72E4DA573B483EEF4D45636151264786076C5785356484F6D98EDEB9F";
constexpr const char* kP2048 = "CBD52147D13E6BDD23916D647A3727D01A869086BF6BD27B8AF1F12F878B9A41"
                               "1DE082FAB47E7F531F7CCF401B4CCA84E77A85493B317F17A4E4539C0CE261BB"
                               "CBBDAA745AB1AA56D69777465DE83B561C095A102E9D1F96C36F922EC0EB6339"
                               "3F683C9DE94C28FE221802C68EF7C738DADB6D8ED7FF26EEF57C86485E24BAED";
constexpr const char* kQ2048 = "EF57DBD92B2193156E29990D5293AB109E23730940AA9EA5F433696CB0323333"
                               "3D72DFCFFD9AFE9725E92926BAC9D4F55C3A3DC1F7743388169C4C3E0CC19BA5"
                               "74F33B3F6D338F4EAC1A8A8FFB3DEB2F237F8E9FD88125401EDEDD6BE8011C97"
                               "F82CFF78BD52B831AB5F199B9D5C6AB246CF4D6144A471345A2C4EFA057ABA79";

constexpr std::uint64_t kUsualExponent = 65537;

using Number = Owned<BIGNUM, BN_free>;

Number numberFrom(std::span<const BYTE> bytes)
{
    return Number{BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)};
}

Number numberFrom(std::uint64_t value)
{
    return Number{BN_lebin2bn(reinterpret_cast<const BYTE*>(&value), sizeof value, nullptr)};
}

Number newPrime(int bits)
{
    Number prime{BN_new()};
    BN_generate_prime_ex(prime.get(), bits, 0, nullptr, nullptr, nullptr);
    return prime;
}

Number lessOne(const BIGNUM* number)
{
    Number result{BN_dup(number)};
    BN_sub_word(result.get(), 1);
    return result;
}

/// With the first public exponent, from that one on, that suits the primes.
RSA* keyFromPrimes(const BIGNUM* p, const BIGNUM* q, std::uint64_t exponent)
{
    const Owned<BN_CTX, BN_CTX_free> context{BN_CTX_new()};
    const auto product = [&](const BIGNUM* a, const BIGNUM* b) {
        Number result{BN_new()};
        BN_mul(result.get(), a, b, context.get());
        return result;
    };
    const auto inverse = [&](const BIGNUM* number, const BIGNUM* modulus) {
        return Number{BN_mod_inverse(nullptr, number, modulus, context.get())};
    };

    const Number order = product(lessOne(p).get(), lessOne(q).get());
    Number e = numberFrom(exponent);
    while (!inverse(e.get(), order.get()))
        BN_add_word(e.get(), 2);

    RSA* key = RSA_new();
    RSA_set0_key(key, product(p, q).release(), BN_dup(e.get()), inverse(e.get(), order.get()).release());
    RSA_set0_factors(key, BN_dup(p), BN_dup(q));
    RSA_set0_crt_params(key, inverse(e.get(), lessOne(p).get()).release(),
                        inverse(e.get(), lessOne(q).get()).release(), inverse(q, p).release());
    return key;
}

Bytes rightAligned(const BIGNUM* number, std::size_t size)
{
    Bytes bytes(size);
    if (!number || BN_bn2binpad(number, bytes.data(), static_cast<int>(size)) < 0)
        throw std::runtime_error{"a number of the key is missing or too long"};
    return bytes;
}

Bytes encoded(int (*encode)(const RSA*, BYTE**), const RSA* key)
{
    Bytes der(encode(key, nullptr));
    BYTE* next = der.data();
    encode(key, &next);
    return der;
}

}  // namespace

RsaKey::RsaKey(RSA* key) : key_{key, RSA_free}
{
    if (!key)
        throw std::runtime_error{"this is no RSA key"};
}

RsaKey RsaKey::sample(DWORD bits)
{
    const Number p = numberFrom(fromHex(bits == 1024 ? kP1024 : kP2048));
    const Number q = numberFrom(fromHex(bits == 1024 ? kQ1024 : kQ2048));
    return RsaKey{keyFromPrimes(p.get(), q.get(), kUsualExponent)};
}

RsaKey RsaKey::withNewPrimes(int pBits, int qBits)
{
    return RsaKey{keyFromPrimes(newPrime(pBits).get(), newPrime(qBits).get(), kUsualExponent)};
}

RsaKey RsaKey::withThreePrimes()
{
    RsaKey made{RSA_new()};
    RSA_generate_multi_prime_key(made.key_.get(), 1024, 3, numberFrom(kUsualExponent).get(), nullptr);
    return made;
}

RsaKey RsaKey::fromPublicDer(const Bytes& der)
{
    const BYTE* next = der.data();
    return RsaKey{d2i_RSAPublicKey(nullptr, &next, static_cast<long>(der.size()))};
}

RsaKey RsaKey::fromRecord(const mn_RSA_pri_st& record)
{
    const auto number = [](std::span<const BYTE> field) { return numberFrom(field).release(); };
    RSA* key = RSA_new();
    RSA_set0_key(key, number(record.byModulus), number({record.bypublicExponent, 4}),
                 number(record.byexponent));
    RSA_set0_factors(key, number(record.byprime[0]), number(record.byprime[1]));
    RSA_set0_crt_params(key, number(record.byprimeExponent[0]), number(record.byprimeExponent[1]),
                        number(record.bycoefficient));
    return RsaKey{key};
}

RsaKey RsaKey::withExponent(std::uint64_t exponent) const
{
    return RsaKey{keyFromPrimes(RSA_get0_p(key_.get()), RSA_get0_q(key_.get()), exponent)};
}

RsaKey RsaKey::withShortCrtPart() const
{
    const Owned<BN_CTX, BN_CTX_free> context{BN_CTX_new()};
    const Number modulus = lessOne(RSA_get0_q(key_.get()));
    for (std::uint64_t exponent = kUsualExponent;; exponent += 2) {
        const Number dq{BN_mod_inverse(nullptr, numberFrom(exponent).get(), modulus.get(), context.get())};
        if (!dq || BN_num_bytes(dq.get()) == BN_num_bytes(modulus.get()))
            continue;
        if (RsaKey key = withExponent(exponent); key.numbers().dq.front() == 0)
            return key;
    }
}

std::size_t RsaKey::size() const
{
    return RSA_size(key_.get());
}

bool RsaKey::numbersBelongTogether() const
{
    const RsaNumbers own = numbers();
    const RsaNumbers derived = withExponent(BN_get_word(RSA_get0_e(key_.get()))).numbers();

    // More than one d will do, if it leaves these remainders.
    const Owned<BN_CTX, BN_CTX_free> context{BN_CTX_new()};
    const auto reduced = [&](const BIGNUM* prime) {
        const Number rest{BN_new()};
        BN_nnmod(rest.get(), RSA_get0_d(key_.get()), lessOne(prime).get(), context.get());
        return rightAligned(rest.get(), size() / 2);
    };
    return own.n == derived.n && own.dp == derived.dp && own.dq == derived.dq && own.qinv == derived.qinv &&
           reduced(RSA_get0_p(key_.get())) == own.dp && reduced(RSA_get0_q(key_.get())) == own.dq;
}

RsaNumbers RsaKey::numbers() const
{
    const RSA* key = key_.get();
    const std::size_t half = size() / 2;
    return {rightAligned(RSA_get0_n(key), size()),  rightAligned(RSA_get0_e(key), 4),
            rightAligned(RSA_get0_d(key), size()),  rightAligned(RSA_get0_p(key), half),
            rightAligned(RSA_get0_q(key), half),    rightAligned(RSA_get0_dmp1(key), half),
            rightAligned(RSA_get0_dmq1(key), half), rightAligned(RSA_get0_iqmp(key), half)};
}

mncsp_rsa_st RsaKey::record() const
{
    const auto field = [](const Bytes& number, std::size_t width) {
        return join({Bytes(width - number.size()), number});
    };
    const RsaNumbers key = numbers();
    const Bytes bits = fromHex(size() == 128 ? "00040000" : "00080000");
    const Bytes head = join({bits, field(key.n, 256), key.e, Bytes(252)});
    const Bytes bytes = join({head, head, field(key.d, 256), field(key.p, 128), field(key.q, 128),
                              field(key.dp, 128), field(key.dq, 128), field(key.qinv, 128)});
    mncsp_rsa_st filled;
    std::memcpy(&filled, bytes.data(), sizeof filled);
    return filled;
}

Bytes RsaKey::publicDer() const
{
    return encoded(i2d_RSAPublicKey, key_.get());
}

Bytes RsaKey::privateDer() const
{
    return encoded(i2d_RSAPrivateKey, key_.get());
}

Bytes RsaKey::run(Primitive* primitive, DWORD padMode, const Bytes& input) const
{
    Bytes output(size());
    const int padding = padMode == RSA_PKCS1_PADDING ? RSA_PKCS1_PADDING : RSA_NO_PADDING;
    const int length =
        primitive(static_cast<int>(input.size()), input.data(), output.data(), key_.get(), padding);
    output.resize(std::max(length, 0));
    return output;
}

Bytes RsaKey::padAndRun(Primitive* primitive, DWORD padMode, const Bytes& data) const
{
    return run(primitive, padMode,
               join({Bytes(padMode == RSA_ZERO_PADDING ? size() - data.size() : 0), data}));
}

Bytes RsaKey::runAndUnpad(Primitive* primitive, DWORD padMode, const Bytes& block) const
{
    Bytes data = run(primitive, padMode, block);
    if (padMode == RSA_ZERO_PADDING)
        data.erase(data.begin(), std::find_if(data.begin(), data.end(), [](BYTE byte) { return byte != 0; }));
    return data;
}

Bytes RsaKey::encrypt(DWORD padMode, const Bytes& data) const
{
    return padAndRun(RSA_public_encrypt, padMode, data);
}

Bytes RsaKey::decrypt(DWORD padMode, const Bytes& ciphertext) const
{
    return runAndUnpad(RSA_private_decrypt, padMode, ciphertext);
}

Bytes RsaKey::sign(DWORD padMode, const Bytes& data) const
{
    return padAndRun(RSA_private_encrypt, padMode, data);
}

Bytes RsaKey::recover(DWORD padMode, const Bytes& signature) const
{
    return runAndUnpad(RSA_public_decrypt, padMode, signature);
}

}  // namespace qk::test
