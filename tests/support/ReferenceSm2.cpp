#include "support/ReferenceSm2.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <stdexcept>

namespace qk::test {
namespace {

using View = std::span<const BYTE>;
using Number = Owned<BIGNUM, BN_free>;
using Operation = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Digest = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

constexpr int kNumberSize = 32;
constexpr std::size_t kPointSize = 65;
constexpr std::size_t kLongestOutput = 1024;

void demand(bool isDone)
{
    if (!isDone)
        throw std::runtime_error{"libcrypto refused an SM2 operation"};
}

Bytes bytesOfNumber(const Number& number)
{
    Bytes bytes(kNumberSize);
    demand(BN_bn2binpad(number.get(), bytes.data(), kNumberSize) == kNumberSize);
    return bytes;
}

void freeSequence(ASN1_SEQUENCE_ANY* sequence)
{
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}

using Sequence = Owned<ASN1_SEQUENCE_ANY, freeSequence>;

/// libcrypto's signatures and ciphertexts are both a DER sequence: two numbers, and then any byte strings.
Bytes encode(View twoNumbers, std::initializer_list<View> strings = {})
{
    const Sequence sequence{sk_ASN1_TYPE_new_null()};
    const auto add = [&] {
        ASN1_TYPE* element = ASN1_TYPE_new();
        sk_ASN1_TYPE_push(sequence.get(), element);
        return element;
    };
    for (const View bytes : {twoNumbers.first(kNumberSize), twoNumbers.last(kNumberSize)}) {
        const Number number{BN_bin2bn(bytes.data(), kNumberSize, nullptr)};
        ASN1_TYPE_set(add(), V_ASN1_INTEGER, BN_to_ASN1_INTEGER(number.get(), nullptr));
    }
    for (const View bytes : strings)
        ASN1_TYPE_set_octetstring(add(), const_cast<BYTE*>(bytes.data()), static_cast<int>(bytes.size()));

    Bytes der(i2d_ASN1_SEQUENCE_ANY(sequence.get(), nullptr));
    BYTE* next = der.data();
    i2d_ASN1_SEQUENCE_ANY(sequence.get(), &next);
    return der;
}

std::vector<Bytes> decode(const Bytes& der)
{
    const BYTE* next = der.data();
    const Sequence sequence{d2i_ASN1_SEQUENCE_ANY(nullptr, &next, static_cast<long>(der.size()))};
    std::vector<Bytes> elements;
    for (int i = 0; i < sk_ASN1_TYPE_num(sequence.get()); ++i) {
        const ASN1_TYPE* element = sk_ASN1_TYPE_value(sequence.get(), i);
        const ASN1_STRING* value = element->value.asn1_string;
        elements.push_back(element->type == V_ASN1_INTEGER
                               ? bytesOfNumber(Number{ASN1_INTEGER_to_BN(value, nullptr)})
                               : Bytes(value->data, value->data + value->length));
    }
    return elements;
}

Digest startDigest(EVP_PKEY* key, decltype(EVP_DigestSignInit) start)
{
    Digest digest{EVP_MD_CTX_new()};
    EVP_PKEY_CTX* settings = nullptr;
    demand(start(digest.get(), &settings, EVP_sm3(), nullptr, key) == 1 &&
           EVP_PKEY_CTX_set1_id(settings, kDefaultSm2Id.data(), kDefaultSm2Id.size()) == 1);
    return digest;
}

Bytes runCipher(EVP_PKEY* key, decltype(EVP_PKEY_encrypt_init) start, decltype(EVP_PKEY_encrypt) run,
                const Bytes& input)
{
    const Operation operation{EVP_PKEY_CTX_new(key, nullptr)};
    Bytes output(kLongestOutput);
    std::size_t size = output.size();
    demand(start(operation.get()) == 1 &&
           run(operation.get(), output.data(), &size, input.data(), input.size()) == 1);
    output.resize(size);
    return output;
}

}  // namespace

ReferenceSm2::ReferenceSm2() : key_{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")} {}

ReferenceSm2::ReferenceSm2(const Bytes& point)
{
    const Operation operation{EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr)};
    EVP_PKEY* curve = nullptr;
    demand(EVP_PKEY_paramgen_init(operation.get()) == 1 && EVP_PKEY_paramgen(operation.get(), &curve) == 1);
    key_.reset(curve);
    demand(EVP_PKEY_set1_encoded_public_key(key_.get(), point.data(), point.size()) == 1);
}

Bytes ReferenceSm2::point() const
{
    Bytes point(kPointSize);
    demand(EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                           nullptr) == 1);
    return point;
}

Bytes ReferenceSm2::privateKey() const
{
    BIGNUM* number = nullptr;
    demand(EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &number) == 1);
    return bytesOfNumber(Number{number});
}

Bytes ReferenceSm2::sign(const Bytes& message) const
{
    const Digest digest = startDigest(key_.get(), EVP_DigestSignInit);
    Bytes der(kLongestOutput);
    std::size_t size = der.size();
    demand(EVP_DigestSign(digest.get(), der.data(), &size, message.data(), message.size()) == 1);
    const std::vector<Bytes> numbers = decode(der);
    return join({numbers.at(0), numbers.at(1)});
}

bool ReferenceSm2::verifies(const Bytes& message, const Bytes& signature) const
{
    const Digest digest = startDigest(key_.get(), EVP_DigestVerifyInit);
    const Bytes der = encode(signature);
    return EVP_DigestVerify(digest.get(), der.data(), der.size(), message.data(), message.size()) == 1;
}

// libcrypto puts C3 before C2.

Bytes ReferenceSm2::encrypt(const Bytes& plaintext) const
{
    const std::vector<Bytes> parts =
        decode(runCipher(key_.get(), EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, plaintext));
    return join({Bytes{0x04}, parts.at(0), parts.at(1), parts.at(3), parts.at(2)});
}

Bytes ReferenceSm2::decrypt(const Bytes& ciphertext) const
{
    const View c1 = View{ciphertext}.first(kPointSize);
    const View c3 = View{ciphertext}.last(kNumberSize);
    const View c2{c1.end(), c3.begin()};
    return runCipher(key_.get(), EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, encode(c1.subspan(1), {c3, c2}));
}

}  // namespace qk::test
