// The exported functions of the library's own libcrypto.
#include "platform/Owned.h"
#include "support/RsaKey.h"

#include <qk/wrappers.h>

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace qk::test {
namespace {

using Key = Owned<RSA, QK_RSA_free>;

// Decoding into null makes libcrypto allocate the key, which Key later releases. The decoder moves
// `next` past what it has read, so the comparison proves that the whole input was consumed.
Key decoded(decltype(QK_d2i_RSAPublicKey)* decode, const Bytes& der)
{
    const BYTE* next = der.data();
    Key key{decode(nullptr, &next, static_cast<long>(der.size()))};
    EXPECT_EQ(next, der.data() + der.size());
    return key;
}

TEST(Wrappers, CodeAPublicKey)
{
    const Bytes der = RsaKey::sample(2048).publicDer();
    const Key key = decoded(QK_d2i_RSAPublicKey, der);
    EXPECT_EQ(QK_RSA_size(key.get()), 256);
    // The modulus takes 261 bytes (4 of header, a leading zero, 256 of value), a three-byte
    // exponent 5 and the outer header 4, together 270. This is an assertion because the buffer
    // below has just that size.
    ASSERT_EQ(QK_i2d_RSAPublicKey(key.get(), nullptr), 270);

    Bytes again(270);
    BYTE* next = again.data();
    EXPECT_EQ(QK_i2d_RSAPublicKey(key.get(), &next), 270);
    EXPECT_EQ(next, again.data() + 270);
    EXPECT_EQ(again, der);
}

TEST(Wrappers, CopyAPrivateKeyOnlyWhereItFits)
{
    const Bytes der = RsaKey::sample(1024).privateDer();
    const Key key = decoded(QK_d2i_RSAPrivateKey, der);
    const int size = static_cast<int>(der.size());

    DWORD length = 0;
    EXPECT_EQ(QK_i2d_RSAPrivateKey(key.get(), nullptr, &length), size);
    EXPECT_EQ(length, der.size());

    Bytes output(der.size());
    // With one byte too few, the call still returns the full size, copies nothing and stores the
    // length it needs. That is why the next call can pass `length` on unchanged and succeed.
    length = lengthOf(der) - 1;
    EXPECT_EQ(QK_i2d_RSAPrivateKey(key.get(), output.data(), &length), size);
    EXPECT_EQ(output, Bytes(der.size()));
    EXPECT_EQ(QK_i2d_RSAPrivateKey(key.get(), output.data(), &length), size);
    EXPECT_EQ(output, der);
}

TEST(Wrappers, AnEmptyKeyHasNoSizeAndNoEncoding)
{
    const Key key{QK_RSA_new()};
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(QK_RSA_size(key.get()), 0);

    Bytes output(16);
    DWORD length = lengthOf(output);
    const int result = QK_i2d_RSAPrivateKey(key.get(), output.data(), &length);
    EXPECT_LE(result, 0);
    // The result lands in the length even when it is negative: -1 would arrive as 0xFFFFFFFF, so
    // the length means nothing until the result has been checked.
    EXPECT_EQ(length, static_cast<DWORD>(result));
}

TEST(Wrappers, ConvertBigNumbers)
{
    // Static, since no export releases a number.
    static BIGNUM* const number = QK_BN_new();
    // 65537 is 0x10001, which has 17 bits and so needs 3 bytes.
    EXPECT_EQ(QK_BN_set_word(number, 65537), 1);
    EXPECT_EQ(QK_BN_get_word(number), 65537U);
    EXPECT_EQ(QK_BN_num_bits(number), 17);
    EXPECT_EQ(QK_BN_num_bytes(number), 3);

    // The leading zero byte does not count, so six bytes go in and five come out. 0x0102030405
    // exceeds 32 bits and is reported as 0xFFFFFFFF, not cut to 0x02030405.
    EXPECT_EQ(QK_BN_bin2bn(fromHex("00 0102030405").data(), 6, number), number);
    EXPECT_EQ(QK_BN_get_word(number), 0xFFFFFFFF);
    Bytes bytes(5);
    EXPECT_EQ(QK_BN_bn2bin(number, bytes.data()), 5);
    EXPECT_EQ(toHex(bytes), "0102030405");

    // With a length of 0 the null pointer is no error: the number becomes zero, which has no
    // bytes.
    EXPECT_EQ(QK_BN_bin2bn(nullptr, 0, number), number);
    EXPECT_EQ(QK_BN_num_bytes(number), 0);
}

TEST(Wrappers, DecodeADigestInfo)
{
    // The header has 15 bytes and the digest 20, together 35. The outer length 0x21 counts the 33
    // bytes after the first two.
    const Bytes der = join({fromHex("3021 3009 0605 2B0E03021A 0500 0414"), pattern(20)});
    const BYTE* next = der.data();
    const Owned<X509_SIG, QK_X509_SIG_free> info{QK_d2i_X509_SIG(nullptr, &next, 35)};
    ASSERT_NE(info, nullptr);

    const X509_ALGOR* algorithm = nullptr;
    // `algorithm` points into `info` and is valid only as long as that lives.
    X509_SIG_get0(info.get(), &algorithm, nullptr);
    EXPECT_EQ(QK_OBJ_obj2nid(algorithm->algorithm), NID_sha1);
}

TEST(Wrappers, AnswerANullArgumentWithNullOrZero)
{
    const BYTE* nowhere = nullptr;
    // Both a pointer to null and a null pointer are tried. The cast gives the two list elements
    // one type, without which the loop would not compile.
    for (const BYTE** der : {&nowhere, static_cast<const BYTE**>(nullptr)}) {
        EXPECT_EQ(QK_d2i_RSAPublicKey(nullptr, der, 10), nullptr);
        EXPECT_EQ(QK_d2i_RSAPrivateKey(nullptr, der, 10), nullptr);
        EXPECT_EQ(QK_d2i_X509_SIG(nullptr, der, 10), nullptr);
    }
    EXPECT_EQ(QK_BN_bin2bn(nullptr, 4, nullptr), nullptr);
    EXPECT_EQ(QK_BN_get_word(nullptr), 0U);

    BYTE byte = 0;
    DWORD length = 1;
    const Key key{QK_RSA_new()};
    // The array type is deduced, so these calls must share one return type.
    const std::array results{QK_RSA_size(nullptr),
                             QK_BN_bn2bin(nullptr, &byte),
                             QK_BN_num_bits(nullptr),
                             QK_BN_num_bytes(nullptr),
                             QK_BN_set_word(nullptr, 1),
                             QK_i2d_RSAPublicKey(nullptr, nullptr),
                             QK_i2d_RSAPrivateKey(nullptr, &byte, &length),
                             QK_i2d_RSAPrivateKey(key.get(), &byte, nullptr),
                             QK_OBJ_obj2nid(nullptr)};
    EXPECT_EQ(results, decltype(results){});
    QK_RSA_free(nullptr);
    QK_X509_SIG_free(nullptr);
}

}  // namespace
}  // namespace qk::test
