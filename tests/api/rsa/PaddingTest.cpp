/*
 * Checks the padding functions on their own, without a token or a key. Two adapters bind the
 * arguments of a call and leave its output open, so that the shared helpers can run it once for
 * its outcome or take it through the whole output buffer rule. The tables pair inputs with the
 * bytes or the code they must give. Random fill cannot be compared that way and has a test that
 * looks at the structure of the block instead.
 */
#include "api/rsa/RsaTest.h"

namespace qk::test {
namespace {

// The values run from 1 to 4, so 0 and 5 are the nearest ones that must be refused.
enum PadOperation : DWORD { kPadToEncrypt = 1, kUnpadRecovered, kPadToSign, kUnpadDecrypted };

Delivery padding(DWORD operation, DWORD padType, const Bytes& input)
{
    // The input is captured by value, because callers pass temporaries that are gone before the
    // call is made. The block size is fixed at 128 bytes, that of a 1024-bit key.
    return [=](BYTE* output, DWORD* length) {
        return QKRSAPad(operation, padType, 128, input.data(), lengthOf(input), output, length);
    };
}

Delivery digestInfoOf(DWORD hashId, const Bytes& digest)
{
    return [=](BYTE* output, DWORD* length) {
        return QKHashPadding(nullptr, hashId, digest.data(), lengthOf(digest), output, length);
    };
}

const Bytes kData = pattern(35, 1);

Bytes block(const char* head, std::size_t fillLength = 90)
{
    // With a two-byte head and the default fill this makes 2 + 90 + 1 + 35 = 128 bytes. A one-byte
    // head or a fill of 89 makes 127.
    return join({fromHex(head), Bytes(fillLength, 0xFF), Bytes(1), kData});
}

TEST(RsaPad, AddsAndRemovesPadding)
{
    const Bytes whole = pattern(128);
    // An outcome converts from bytes as well as from a code, so each row names just one of them.
    // PKCS #1 padding needs 11 bytes, which leaves 128 - 11 = 117 for data and makes 118 the first
    // length to fail. The 512 in the row for recovered data is the capacity that outcomeOf offers:
    // the block lands at its end.
    const struct {
        DWORD operation, padType;
        Bytes input;
        Outcome outcome;
    } cases[] = {
        {kUnpadRecovered, RSA_PKCS1_PADDING, block("0001"), kData},
        {kUnpadDecrypted, RSA_PKCS1_PADDING, block("0002"), kData},
        {kPadToSign, RSA_NO_PADDING, whole, whole},
        {kPadToEncrypt, RSA_NO_PADDING, whole, whole},
        {kUnpadDecrypted, RSA_NO_PADDING, kData, kData},
        {kUnpadRecovered, RSA_NO_PADDING, whole, join({Bytes(512 - 128), whole})},  // the whole buffer

        {kPadToSign, RSA_PKCS1_PADDING, pattern(118), QK_ERR_CRYPT_FAILED},
        {kPadToEncrypt, RSA_PKCS1_PADDING, pattern(118), QK_ERR_CRYPT_FAILED},
        {kPadToSign, RSA_NO_PADDING, pattern(127), QK_ERR_CRYPT_FAILED},
        {kPadToSign, RSA_NO_PADDING, pattern(129), ERROR_INVALID_PARAMETER},
        {kPadToSign, RSA_ZERO_PADDING, kData, ERROR_INVALID_PARAMETER},
        {0, RSA_NO_PADDING, whole, ERROR_INVALID_PARAMETER},
        {5, RSA_NO_PADDING, whole, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(padding(c.operation, c.padType, c.input)), c.outcome) << "case " << &c - cases;
    expectOutputBufferRule(padding(kPadToSign, RSA_PKCS1_PADDING, kData), block("0001"));
}

TEST(RsaPad, FillsAnEncryptionBlockWithFreshNonZeroBytes)
{
    const Delivery pad = padding(kPadToEncrypt, RSA_PKCS1_PADDING, kData);
    const Bytes padded = outcomeOf(pad).data;
    ASSERT_EQ(padded.size(), 128U);
    EXPECT_EQ(toHex(std::span{padded}.first(2)), "0002");
    // The search skips the leading zero. The next zero must be the separator, so a zero within the
    // fill would make the tail longer than the data and fail here.
    EXPECT_EQ(Bytes(std::find(padded.begin() + 1, padded.end(), 0), padded.end()), join({Bytes(1), kData}));
    EXPECT_NE(outcomeOf(pad), padded);
}

TEST(RsaPad, RemovesPaddingFromAWholeWellFormedBlockOnly)
{
    const auto expectRefusal = [](DWORD operation, const Bytes& input) {
        EXPECT_EQ(outcomeOf(padding(operation, RSA_PKCS1_PADDING, input)), QK_ERR_CRYPT_FAILED)
            << toHex(input);
    };
    expectRefusal(kUnpadRecovered, block("0002"));
    expectRefusal(kUnpadDecrypted, block("0001"));
    // Each block breaks one rule: a first byte other than zero, the leading zero missing, one byte
    // too short at 127, only 7 bytes of fill, and no separator at all. The one with the short fill
    // is brought back to 2 + 7 + 1 + 35 + 83 = 128 bytes, so that its length is not the reason for
    // the refusal.
    for (const auto& [operation, type] : {std::pair{kUnpadRecovered, "01"}, {kUnpadDecrypted, "02"}}) {
        const std::string head = std::string{"00"} + type;
        expectRefusal(operation, join({fromHex("01"), block(type)}));
        expectRefusal(operation, block(type));
        expectRefusal(operation, block(head.c_str(), 89));
        expectRefusal(operation, join({block(head.c_str(), 7), Bytes(83)}));
        expectRefusal(operation, join({fromHex(head), Bytes(126, 0xFF)}));
    }
}

TEST(HashPadding, GivesTheDigestInfoOfPkcs1)
{
    // The prefix ends with the length of the digest, 14 in hexadecimal for the 20 bytes of SHA-1.
    // The pair of SHA-1 and MD5 used by SSL 3 has no prefix and comes back as its bare 36 bytes.
    const struct {
        DWORD hashId;
        std::size_t length;
        const char* prefix;
    } cases[] = {
        {QK_HASH_SHA1, 20, "3021 3009 0605 2B0E03021A 0500 0414"},
        {QK_HASH_SHA256, 32, "3031 300D 0609 608648016503040201 0500 0420"},
        {QK_HASH_MD2, 16, "3020 300C 0608 2A864886F70D0202 0500 0410"},
        {QK_HASH_MD5, 16, "3020 300C 0608 2A864886F70D0205 0500 0410"},
        {QK_SSL3_SHAMD5, 36, ""},
    };
    for (const auto& c : cases) {
        const Bytes expected = join({fromHex(c.prefix), pattern(c.length)});
        expectOutputBufferRule(digestInfoOf(c.hashId, pattern(c.length)), expected);
        // A digest that is one byte too long is cut to its proper length, but one that is too
        // short is refused.
        EXPECT_EQ(outcomeOf(digestInfoOf(c.hashId, pattern(c.length + 1))), expected);
        EXPECT_EQ(outcomeOf(digestInfoOf(c.hashId, pattern(c.length - 1))), ERROR_INVALID_PARAMETER);
    }
    // The input has the length that SHA-256 accepts, so it is the algorithm that is refused.
    EXPECT_EQ(outcomeOf(digestInfoOf(QK_HASH_SM3, pattern(32))), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qk::test
