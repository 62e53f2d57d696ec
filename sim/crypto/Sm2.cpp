#include "sim/crypto/Sm2.h"

#include "sim/crypto/Libcrypto.h"
#include "sim/crypto/Sm2Curve.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

namespace qk::sim {
namespace {

using Operation = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// libcrypto speaks DER: a signature is a sequence of r and s, a ciphertext one of x, y, C3 and C2.

Bytes derElement(int tag, View content)
{
    const int constructed = tag == V_ASN1_SEQUENCE;
    const int size = static_cast<int>(content.size());
    Bytes element(ASN1_object_size(constructed, size, tag));
    BYTE* next = element.data();
    ASN1_put_object(&next, constructed, size, tag, V_ASN1_UNIVERSAL);
    std::ranges::copy(content, next);
    return element;
}

Bytes derInteger(View bytes)
{
    const Number number = toNumber(bytes);
    const std::size_t sizeWithSignBit = BN_num_bits(number.get()) / 8 + 1;
    return derElement(V_ASN1_INTEGER, toBytes(number.get(), sizeWithSignBit));
}

/// The content of the element that the bytes begin with; they then begin behind it.
View takeDer(View& bytes)
{
    const BYTE* content = bytes.data();
    long size = 0;
    int tag = 0;
    int tagClass = 0;
    constexpr int kMalformed = 0x80;
    require(!(ASN1_get_object(&content, &size, &tag, &tagClass, std::ssize(bytes)) & kMalformed), kBadData);
    bytes = bytes.subspan(content - bytes.data() + size);
    return {content, static_cast<std::size_t>(size)};
}

/// Two integers, as r and s or as x and y.
Bytes takeDerPair(View& bytes)
{
    const Number first = toNumber(takeDer(bytes));
    const Number second = toNumber(takeDer(bytes));
    return join({toBytes(first.get(), kSm2Size), toBytes(second.get(), kSm2Size)});
}

Bytes derPair(View pair)
{
    return join({derInteger(pair.first(kSm2Size)), derInteger(pair.last(kSm2Size))});
}

Operation operationWith(View point, const BIGNUM* privateKey)
{
    const Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder{made(OSSL_PARAM_BLD_new())};
    check(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0));
    check(
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()));
    if (privateKey)
        check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateKey));
    const Owned<OSSL_PARAM, OSSL_PARAM_free> parameters{made(OSSL_PARAM_BLD_to_param(builder.get()))};

    const Operation maker{made(EVP_PKEY_CTX_new_from_name(nullptr, SN_sm2, nullptr))};
    EVP_PKEY* key = nullptr;
    check(EVP_PKEY_fromdata_init(maker.get()));
    check(EVP_PKEY_fromdata(maker.get(), &key, EVP_PKEY_KEYPAIR, parameters.get()));
    return Operation{made(EVP_PKEY_CTX_new_from_pkey(nullptr, PKey{key}.get(), nullptr))};
}

Operation withPublicKey(View point)
{
    checkSm2Point(point);
    return operationWith(point, nullptr);
}

Operation withPrivateKey(View key)
{
    return operationWith(sm2PointOf(key), toNumber(key).get());
}

/// Signs, encrypts or decrypts: libcrypto's three functions for that have one shape.
Bytes run(const Operation& operation, decltype(EVP_PKEY_sign_init) start, decltype(EVP_PKEY_sign) function,
          View input)
{
    std::size_t size = 0;
    check(start(operation.get()));
    check(function(operation.get(), nullptr, &size, input.data(), input.size()));
    Bytes output(size);
    check(function(operation.get(), output.data(), &size, input.data(), input.size()));
    output.resize(size);
    return output;
}

}  // namespace

Bytes sm2Sign(View privateKey, View digest)
{
    const Bytes der = run(withPrivateKey(privateKey), EVP_PKEY_sign_init, EVP_PKEY_sign, digest);
    View sequence{der};
    View elements = takeDer(sequence);
    return takeDerPair(elements);
}

bool sm2Verify(View point, View digest, View signature)
{
    const Bytes der = derElement(V_ASN1_SEQUENCE, derPair(signature));
    const Operation operation = withPublicKey(point);
    check(EVP_PKEY_verify_init(operation.get()));
    return EVP_PKEY_verify(operation.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
}

Bytes sm2Encrypt(View point, View plaintext)
{
    require(!plaintext.empty(), kWrongLength);
    const Bytes der = run(withPublicKey(point), EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, plaintext);
    View sequence{der};
    View elements = takeDer(sequence);
    const Bytes c1 = takeDerPair(elements);
    const View c3 = takeDer(elements);
    const View c2 = takeDer(elements);
    return join({Bytes{kUncompressed}, c1, c2, c3});
}

Bytes sm2Decrypt(View privateKey, View ciphertext)
{
    Fields fields{ciphertext};
    const View c1 = fields.take(kPointSize);
    const View c2 = fields.allBut(kSm2Size);
    const View c3 = fields.rest();
    require(!c2.empty(), kWrongLength);
    checkSm2Point(c1);

    const Bytes der =
        derElement(V_ASN1_SEQUENCE, join({derPair(c1.subspan(1)), derElement(V_ASN1_OCTET_STRING, c3),
                                          derElement(V_ASN1_OCTET_STRING, c2)}));
    return run(withPrivateKey(privateKey), EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, der);
}

}  // namespace qk::sim
