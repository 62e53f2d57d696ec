#include "api/ciphers/Ciphers.h"

namespace qk::test {
namespace {

TEST(SoftSm4, GivesTheStandardsExampleAndDoesNotReadTheLength)
{
    const Bytes key = fromHex("0123456789ABCDEF FEDCBA9876543210");
    Bytes block(16);
    DWORD length = 0;
    EXPECT_EQ(QKSoftSM4Ecb(key.data(), 16, key.data(), 16, ENCRYPT_MODE, block.data(), &length),
              ERROR_SUCCESS);
    EXPECT_EQ(toHex(block), "681EDF34D206965E86B3E94F536E4246");
    EXPECT_EQ(length, 16U);
}

TEST(SoftSm4, EqualsLibcryptoAndDecryptsInPlace)
{
    const Bytes plaintext = pattern(7 * 16);
    for (const bool isChained : {false, true}) {
        Bytes data(plaintext.size());
        const auto run = [&](const Bytes& input, DWORD direction) {
            DWORD length = 0;
            EXPECT_EQ(isChained ? QKSoftSM4Cbc(kKey.data(), 16, kIv.data(), 16, input.data(), lengthOf(input),
                                               direction, data.data(), &length)
                                : QKSoftSM4Ecb(kKey.data(), 16, input.data(), lengthOf(input), direction,
                                               data.data(), &length),
                      ERROR_SUCCESS);
            return front(data, length);
        };
        EXPECT_EQ(run(plaintext, ENCRYPT_MODE),
                  referenceEncrypt(isChained ? "SM4-CBC" : "SM4-ECB", kKey, kIv, plaintext, Padding::none));
        EXPECT_EQ(run(data, DECRYPT_MODE), plaintext);
    }
}

TEST(SoftSm4, RefusesWhatIsNotWholeBlocksUnderOneKey)
{
    const Bytes input = pattern(32);
    Bytes output(32, kUntouched);
    DWORD length = 32;
    const auto cbc = [&](DWORD keyLength, DWORD ivLength, DWORD inputLength, DWORD direction) {
        return QKSoftSM4Cbc(kKey.data(), keyLength, kIv.data(), ivLength, input.data(), inputLength,
                            direction, output.data(), &length);
    };
    const struct {
        DWORD keyLength, inputLength, direction;
    } cases[] = {{32, 16, ENCRYPT_MODE},
                 {0, 16, ENCRYPT_MODE},
                 {16, 0, ENCRYPT_MODE},
                 {16, 17, ENCRYPT_MODE},
                 {16, 16, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(cbc(c.keyLength, 16, c.inputLength, c.direction), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(QKSoftSM4Ecb(kKey.data(), c.keyLength, input.data(), c.inputLength, c.direction,
                               output.data(), &length),
                  ERROR_INVALID_PARAMETER);
    }
    for (const DWORD ivLength : {0, 8})
        EXPECT_EQ(cbc(16, ivLength, 16, ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
    EXPECT_THAT(output, testing::Each(kUntouched));
}

/// The output has as much room as the length says.
DWORD desCbc(DWORD keyLength, DWORD direction, const Bytes& input, BYTE* output, DWORD& length)
{
    return QKDESCbc(front(kKey, keyLength).data(), keyLength, front(kIv, 8).data(), direction, input.data(),
                    lengthOf(input), output, &length);
}

TEST(Des, EqualsLibcryptoForEachKeyLength)
{
    const struct {
        DWORD keyLength;
        const char* ecb;
        const char* cbc;
    } cases[] = {{8, "DES-ECB", "DES-CBC"}, {16, "DES-EDE", "DES-EDE-CBC"}, {24, "DES-EDE3", "DES-EDE3-CBC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ecb);
        Bytes blocks = pattern(24);
        EXPECT_EQ(QKDESEcb(kKey.data(), c.keyLength, ENCRYPT_MODE, blocks.data(), 24, blocks.data()),
                  ERROR_SUCCESS);
        EXPECT_EQ(blocks, referenceEncrypt(c.ecb, kKey, {}, pattern(24), Padding::none));
        EXPECT_EQ(QKDESEcb(kKey.data(), c.keyLength, DECRYPT_MODE, blocks.data(), 24, blocks.data()),
                  ERROR_SUCCESS);
        EXPECT_EQ(blocks, pattern(24));

        for (DWORD size : {16, 21}) {
            DWORD length = lengthOf(blocks);
            EXPECT_EQ(desCbc(c.keyLength, ENCRYPT_MODE, pattern(size), blocks.data(), length), ERROR_SUCCESS);
            EXPECT_EQ(blocks, referenceEncrypt(c.cbc, kKey, kIv, pattern(size), Padding::pkcs5));
            Bytes plaintext(size);
            EXPECT_EQ(desCbc(c.keyLength, DECRYPT_MODE, blocks, plaintext.data(), size), ERROR_SUCCESS);
            EXPECT_EQ(plaintext, pattern(size));
        }
    }
}

TEST(Des, CbcAnswersTheExactLengthAndWritesNothingWhenItFails)
{
    const Bytes ciphertext = referenceEncrypt("DES-CBC", kKey, kIv, pattern(13), Padding::pkcs5);
    Bytes output(24, kUntouched);
    const struct {
        DWORD keyLength, direction;
        Bytes input;
        BYTE* output;
        DWORD capacity, result, length;
    } cases[] = {
        {8, ENCRYPT_MODE, pattern(16), nullptr, 0, ERROR_SUCCESS, 24},
        {8, DECRYPT_MODE, ciphertext, nullptr, 0, ERROR_SUCCESS, 13},
        {8, DECRYPT_MODE, ciphertext, output.data(), 12, ERROR_NOT_ENOUGH_MEMORY, 13},
        {8, DECRYPT_MODE, front(ciphertext, 8), output.data(), 24, QK_ERR_GENERAL, 24},
        {8, DECRYPT_MODE, front(ciphertext, 15), nullptr, 0, QK_ERR_GENERAL, 0},
        {12, ENCRYPT_MODE, pattern(16), output.data(), 24, ERROR_INVALID_PARAMETER, 24},
        {8, 3, pattern(16), output.data(), 24, ERROR_INVALID_PARAMETER, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        DWORD length = c.capacity;
        EXPECT_EQ(desCbc(c.keyLength, c.direction, c.input, c.output, length), c.result);
        EXPECT_EQ(length, c.length);
    }
    EXPECT_THAT(output, testing::Each(kUntouched));
}

TEST(Des, EcbRefusesPartialBlocksAndOtherKeysAndDirections)
{
    Bytes data = pattern(16);
    EXPECT_EQ(QKDESEcb(kKey.data(), 8, ENCRYPT_MODE, data.data(), 12, data.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKDESEcb(kKey.data(), 32, ENCRYPT_MODE, data.data(), 16, data.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKDESEcb(kKey.data(), 8, 3, data.data(), 16, data.data()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(data, pattern(16));
}

}  // namespace
}  // namespace qk::test
