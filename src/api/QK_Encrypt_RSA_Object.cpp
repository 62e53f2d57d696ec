/*
 * Moves RSA keys between the card's fixed-size records, DER and libcrypto's RSA objects, and runs
 * the RSA operations on them in software. A record's dwbits decides where its numbers lie, so code
 * that fills a record sets dwbits before it touches a field. Numbers that do not fit are refused
 * with a code the caller chooses. Padding is added or removed outside libcrypto, around one raw
 * operation on a full block. The define has to precede the OpenSSL headers, which otherwise mark
 * the RSA functions used here as deprecated.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include "api/QK_Encrypt_RSA_Object.h"

#include "api/QK_Encrypt_Padding.h"
#include "platform/Owned.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <climits>

namespace qk {
namespace {

using Number = Owned<BIGNUM, BN_clear_free>;

// Reads the bytes as big-endian, so leading zeros do no harm and an empty view gives zero. The
// owner wipes the number when it frees it.
Number numberFrom(ByteView bytes)
{
    Number number{BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)};
    require(number != nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return number;
}

/// Says whether the number fits the field.
bool rightAlign(const BIGNUM* number, ByteSpan field)
{
    // Fills the whole field, with zeros in front of a short number; a number too long for it gives
    // -1. A missing number counts as unfit.
    return number && BN_bn2binpad(number, field.data(), static_cast<int>(field.size())) > 0;
}

/// For the numbers that the card computes with, none of which can be zero.
void store(const BIGNUM* number, ByteSpan field, DWORD codeWhenUnfit)
{
    // rightAlign comes first because it also rejects a null number, which BN_is_zero must not be
    // given.
    require(rightAlign(number, field) && !BN_is_zero(number), codeWhenUnfit);
}

// Where the numbers stand in a record, const or not.
auto modulusField(auto& key)
{
    // Numbers stand at the end of their arrays: a 1024-bit modulus takes the last 128 bytes. A
    // dwbits that is not a known size is refused here.
    return std::span{key.byModulus}.last(rsaKeySizeOf(key.dwbits).modulusLength);
}

auto exponentField(auto& key)
{
    // The exponent, unlike the other numbers, stands at the front of its array.
    return std::span{key.bypublicExponent}.first(kRsaExponentLength);
}

auto privateExponentField(auto& key)
{
    return std::span{key.byexponent}.last(rsaKeySizeOf(key.dwbits).modulusLength);
}

// The key is passed only for its dwbits; the field is one of its own arrays.
auto crtField(const mn_RSA_pri_st& key, auto& field)
{
    return std::span{field}.last(rsaKeySizeOf(key.dwbits).crtPartLength());
}

}  // namespace

// Returns the shared entry itself, and QKGenRSAEx relies on that when it compares addresses.
const RsaKeySize& rsaKeySizeOf(DWORD bits)
{
    const RsaKeySize* size = findRsaKeySize(&RsaKeySize::bits, bits);
    requireArgument(size);
    return *size;
}

RsaPublicParts publicPartsOf(const mn_RSA_pub_st& key)
{
    return {modulusField(key), exponentField(key)};
}

RsaCrtParts crtPartsOf(const mn_RSA_pri_st& key)
{
    return {crtField(key, key.byprime[0]), crtField(key, key.byprime[1]),
            crtField(key, key.byprimeExponent[0]), crtField(key, key.byprimeExponent[1]),
            crtField(key, key.bycoefficient)};
}

mn_RSA_pub_st publicRecordOf(const RsaPublicParts& key)
{
    mn_RSA_pub_st record{};
    // Set first, since modulusField reads it: a modulus of 128 bytes gives 1024. Another length is
    // refused on the next line.
    record.dwbits = lengthOf(key.modulus) * 8;
    copyInto(modulusField(record), key.modulus);
    copyInto(exponentField(record), key.exponent);
    return record;
}

void RsaObject::Release::operator()(RSA* key) const noexcept
{
    RSA_free(key);
}

RsaObject::RsaObject() : key_{RSA_new()}
{
    require(key_ != nullptr, ERROR_NOT_ENOUGH_MEMORY);
}

RsaObject::RsaObject(Der kind, ByteView der)
{
    // Both decoders expect the bare PKCS#1 structures, not a key wrapped together with an
    // algorithm identifier.
    const auto decode = kind == Der::publicKey ? d2i_RSAPublicKey : d2i_RSAPrivateKey;
    // The decoder advances the pointer it is given, hence a variable of its own.
    const BYTE* next = der.data();
    key_.reset(decode(nullptr, &next, static_cast<long>(std::min<std::size_t>(der.size(), INT_MAX))));
    require(key_ != nullptr, QK_ERR_GENERAL);
}

RsaObject::RsaObject(const mn_RSA_pub_st& key) : RsaObject{}
{
    setNumbers(modulusField(key), exponentField(key), {});
}

RsaObject::RsaObject(const mn_RSA_pri_st& key) : RsaObject{}
{
    setNumbers(modulusField(key), exponentField(key), privateExponentField(key));
    const RsaCrtParts parts = crtPartsOf(key);
    // All five numbers are made before any is handed over, so if one allocation fails, the owners
    // free the others. The set0 calls take ownership, which is why the pointers are released to
    // them.
    Number p = numberFrom(parts.p);
    Number q = numberFrom(parts.q);
    Number dp = numberFrom(parts.dp);
    Number dq = numberFrom(parts.dq);
    Number qinv = numberFrom(parts.qinv);
    RSA_set0_factors(key_.get(), p.release(), q.release());
    RSA_set0_crt_params(key_.get(), dp.release(), dq.release(), qinv.release());
}

RsaObject::RsaObject(const RsaKeySize& size) : RsaObject{}
{
    constexpr BYTE kExponent[] = {0x01, 0x00, 0x01};
    // Success alone is not enough: the modulus must fill its size and both primes exactly half of
    // it, as the card's fields expect. The exponent is 65537.
    require(RSA_generate_key_ex(key_.get(), static_cast<int>(size.bits), numberFrom(kExponent).get(),
                                nullptr) == 1 &&
                modulusLength() == size.modulusLength && hasFullLengthPrimes(),
            QK_ERR_CRYPT_FAILED);
}

void RsaObject::setNumbers(ByteView n, ByteView e, ByteView d)
{
    Number modulus = numberFrom(n);
    Number exponent = numberFrom(e);
    // An empty view stands for a public key. libcrypto accepts a null private exponent, whereas a
    // new key needs the other two numbers.
    Number privateExponent = d.empty() ? nullptr : numberFrom(d);
    RSA_set0_key(key_.get(), modulus.release(), exponent.release(), privateExponent.release());
}

std::size_t RsaObject::modulusLength() const noexcept
{
    return RSA_size(key_.get());
}

SecretBytes RsaObject::publicKeyDer() const
{
    return encodeDer(i2d_RSAPublicKey, key_.get());
}

void RsaObject::QK_RsaToCardPubParts(mn_RSA_pub_st& record, DWORD codeWhenUnfit) const
{
    // Counts whole bytes, so a modulus of 1020 bits takes 128 bytes and is recorded as 1024.
    record.dwbits = static_cast<DWORD>(modulusLength() * 8);
    store(RSA_get0_n(key_.get()), modulusField(record), codeWhenUnfit);
    store(RSA_get0_e(key_.get()), exponentField(record), codeWhenUnfit);
}

void RsaObject::QK_RsaToCardPriParts(mncsp_rsa_st& record, DWORD codeWhenUnfit) const
{
    // Goes first because it settles dwbits, which the private half copies before any of its fields
    // can be located.
    QK_RsaToCardPubParts(record.mn_RSA_pub_st, codeWhenUnfit);
    // A key file has room for two primes.
    require(RSA_get_multi_prime_extra_count(key_.get()) == 0, codeWhenUnfit);

    mn_RSA_pri_st& half = record.mn_RSA_pri_st;
    half.dwbits = record.mn_RSA_pub_st.dwbits;
    // A key without its primes or CRT numbers is refused here, because store does not accept a
    // null number.
    store(RSA_get0_p(key_.get()), crtField(half, half.byprime[0]), codeWhenUnfit);
    store(RSA_get0_q(key_.get()), crtField(half, half.byprime[1]), codeWhenUnfit);
    store(RSA_get0_dmp1(key_.get()), crtField(half, half.byprimeExponent[0]), codeWhenUnfit);
    store(RSA_get0_dmq1(key_.get()), crtField(half, half.byprimeExponent[1]), codeWhenUnfit);
    store(RSA_get0_iqmp(key_.get()), crtField(half, half.bycoefficient), codeWhenUnfit);
}

void RsaObject::storePrivateExponent(mn_RSA_pri_st& record, DWORD codeWhenUnfit) const
{
    // The record's dwbits must already be set. Zero is accepted here, unlike in store, but a
    // missing exponent is not.
    require(rightAlign(RSA_get0_d(key_.get()), privateExponentField(record)), codeWhenUnfit);
}

bool RsaObject::hasFullLengthPrimes() const noexcept
{
    // Both primes must be present when this is called. For 1024 bits each has to take exactly 64
    // bytes.
    const int half = RSA_size(key_.get()) / 2;
    return BN_num_bytes(RSA_get0_p(key_.get())) == half && BN_num_bytes(RSA_get0_q(key_.get())) == half;
}

SecretBytes RsaObject::runRaw(int (*operation)(int, const BYTE*, BYTE*, RSA*, int), ByteView block) const
{
    // Without a public exponent libcrypto would report success, with a result that means nothing.
    require(!BN_is_zero(RSA_get0_e(key_.get())), QK_ERR_CRYPT_FAILED);

    const int k = static_cast<int>(modulusLength());
    SecretBytes result(block.size());
    // The length is compared before the operation runs, since libcrypto writes as many bytes as
    // the modulus has into a result sized by the block. Any return value other than that length is
    // a failure.
    require(block.size() == modulusLength() &&
                operation(k, block.data(), result.data(), key_.get(), RSA_NO_PADDING) == k,
            QK_ERR_CRYPT_FAILED);
    return result;
}

SecretBytes RsaObject::QK_RsaPublicEncryptSoft(DWORD padMode, ByteView data) const
{
    return runRaw(RSA_public_encrypt, addPadding(RsaBlock::encryption, padMode, data, modulusLength()));
}

SecretBytes RsaObject::QK_RsaPublicDecryptSoft(DWORD padMode, ByteView signature) const
{
    // The public operation recovers the padded block, and removing the padding yields the signed
    // data; comparing it is left to the caller.
    return removePadding(RsaBlock::signature, padMode, runRaw(RSA_public_decrypt, signature));
}

SecretBytes RsaObject::sign(DWORD padMode, ByteView data) const
{
    // In libcrypto's terms signing is a private encryption, so the block gets signature padding,
    // up to the full modulus length.
    return runRaw(RSA_private_encrypt, addPadding(RsaBlock::signature, padMode, data, modulusLength()));
}

SecretBytes RsaObject::decrypt(DWORD padMode, ByteView ciphertext) const
{
    return removePadding(RsaBlock::encryption, padMode, runRaw(RSA_private_decrypt, ciphertext));
}

}  // namespace qk
