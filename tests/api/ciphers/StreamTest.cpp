/*
 * Runs symmetric encryption and decryption as streams, opened with QKSymInit, fed with QKSymUpdate
 * and ended with QKSymFinal, and compares the results with a reference computed in one go. A
 * Stream object holds the handle and gathers the output; tests that care about capacities, lengths
 * or dead handles call the API directly with stream.handle(). The tests rely on a distinction
 * between failures that leave a stream usable, such as a short output buffer, and failures that
 * end it, such as bad padding. After the second kind, expectGone() checks that the handle is
 * refused. Tests that need the token's own ciphers call format() first.
 */
#include "api/ciphers/Ciphers.h"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace qk::test {
namespace {

class Streams : public CipherTest {
protected:
    // Feeds the input in five updates and a final call. The first four pieces end at bytes 3, 16,
    // 32 and 53, so with 16-byte blocks the fourth leaves 5 bytes over, and the fifth update takes
    // whatever remains.
    Bytes inUnevenPieces(const Cipher& cipher, DWORD direction, const Bytes& input, bool inPlace)
    {
        Stream stream{hCard(), cipher, direction};
        Bytes rest = input;
        // The pieces end before, on and behind the end of a block, and find none, some or all of one held
        // back.
        for (const std::size_t size : {3, 13, 16, 21}) {
            EXPECT_EQ(stream.update(front(rest, size), inPlace), ERROR_SUCCESS);
            rest = behind(rest, size);
        }
        EXPECT_EQ(stream.update(rest, inPlace), ERROR_SUCCESS);
        EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
        return stream.output();
    }

    // The one-shot ciphertext serves twice, as the expected result of the encryption and as the
    // input of the decryption. An error in chunking therefore can't cancel itself out in a round
    // trip.
    void expectBothDirections(const Cipher& cipher, std::size_t size, bool inPlace = false)
    {
        SCOPED_TRACE(testing::Message{} << cipher.name << ", " << size << " bytes in mode " << cipher.mode);
        const Bytes ciphertext = encrypted(cipher, pattern(size));
        EXPECT_EQ(inUnevenPieces(cipher, ENCRYPT_MODE, pattern(size), inPlace), ciphertext);
        EXPECT_EQ(inUnevenPieces(cipher, DECRYPT_MODE, ciphertext, inPlace), pattern(size));
    }

    /// Once freed, the handle is refused and nothing is written.
    void expectGone(const Stream& stream)
    {
        // An input of one whole block and 64 bytes of room leave the handle as the reason for the
        // refusal. The last call passes no output buffer, because a question for the size must not
        // be answered for a dead handle either.
        const Bytes input(16);
        Bytes output(64, kUntouched);
        DWORD length = lengthOf(output);
        EXPECT_EQ(QKSymUpdate(hCard(), stream.handle(), input.data(), 16, output.data(), &length),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), output.data(), &length), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), nullptr, &length), ERROR_INVALID_PARAMETER);
        EXPECT_THAT(output, testing::Each(kUntouched));
    }
};

TEST_F(Streams, EverySoftwareCipherEqualsLibcryptoUnderUnevenSplits)
{
    // The reference goes by the name, the library by algorithm, mode and key bits. The two SM4
    // rows ask for the opposite mode on purpose: QK_ALG_SM4_ECB with CBC_MODE must still equal
    // SM4-ECB, so the algorithm decides. The RC2-ECB rows share one name and differ in the key
    // length alone.
    const Cipher ciphers[] = {
        kDes,
        kDesCbc,
        {QK_ALG_3DES, ECB_MODE, 192, "DES-EDE3"},
        {QK_ALG_3DES, CBC_MODE, 192, "DES-EDE3-CBC"},
        {QK_ALG_3DES_112, ECB_MODE, 128, "DES-EDE"},
        {QK_ALG_3DES_112, CBC_MODE, 128, "DES-EDE-CBC"},
        {QK_ALG_RC2, ECB_MODE, 40, "RC2-ECB"},
        {QK_ALG_RC2, ECB_MODE, 64, "RC2-ECB"},
        {QK_ALG_RC2, ECB_MODE, 128, "RC2-ECB"},
        {QK_ALG_RC2, CBC_MODE, 40, "RC2-40-CBC"},
        {QK_ALG_RC2, CBC_MODE, 64, "RC2-64-CBC"},
        kRc2Cbc,
        {QK_ALG_RC4, CRYPT_MODE_CTS, 40, "RC4-40"},
        kRc4,
        {QK_ALG_SM4_ECB, CBC_MODE, 128, "SM4-ECB"},
        {QK_ALG_SM4_CBC, ECB_MODE, 128, "SM4-CBC"},
    };
    // 171 bytes end inside a block for both block sizes: 21 * 8 + 3 and 10 * 16 + 11. The 160
    // bytes further down end on a block, where the padding adds a whole block of its own.
    for (const Cipher& cipher : ciphers)
        expectBothDirections(cipher, 171);
    expectBothDirections(kDesCbc, 160);
}

TEST_F(Streams, Sm4AndTheTokensCiphersRunInPlace)
{
    format();
    // These two ask for a mode that the expected name contradicts: the result has to be plain ECB
    // whichever mode is passed.
    const Cipher ssf33AskedForCbc{QK_ALG_SSF33, CBC_MODE, 128, "SSF33-ECB"};
    const Cipher sm1AskedForCts{QK_ALG_SM1, CRYPT_MODE_CTS, 256, "SM1-ECB"};
    for (const Cipher& cipher : {kSm4, kSm4Cbc, kSm1Cbc, ssf33AskedForCbc})
        expectBothDirections(cipher, 2304, true);
    // 175 is 10 * 16 + 15, so a single byte of padding completes the last block, while the 2304
    // bytes above are 144 whole blocks and gain another one.
    for (const Cipher& cipher : {kSm4Cbc, sm1AskedForCts})
        expectBothDirections(cipher, 175, true);
}

TEST_F(Streams, ACapacityOneByteShortLeavesTheContextAsItWas)
{
    format();
    // What a second piece of 35 bytes brings out behind a first one of 13.
    const struct {
        Cipher cipher;
        // The count in each case follows from what is held back. DES encryption writes 8 of the
        // first 13 bytes and keeps 5, and 5 + 35 = 40 go out at once. DES decryption keeps the
        // last whole block, as it may hold the padding, which leaves 32. SM4 and SM1 have written
        // nothing yet, and of 48 bytes they keep the last 16 in either direction. RC4 has no
        // blocks and writes all 35.
        DWORD direction, written;
    } cases[] = {{kDesCbc, ENCRYPT_MODE, 40}, {kDesCbc, DECRYPT_MODE, 32}, {kRc4, DECRYPT_MODE, 35},
                 {kSm4Cbc, ENCRYPT_MODE, 32}, {kSm4Cbc, DECRYPT_MODE, 32}, {kSm1Cbc, ENCRYPT_MODE, 32},
                 {kSsf33, DECRYPT_MODE, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message{} << c.cipher.name << " in direction " << c.direction);
        Bytes input = pattern(48);
        Bytes expected = encrypted(c.cipher, input);
        // For a decryption the ciphertext becomes the input. With padding it is longer than 48
        // bytes, 56 for DES and 64 for SM4 and SSF33, but RC4 stays at 48.
        if (c.direction == DECRYPT_MODE)
            input.swap(expected);
        Stream stream{hCard(), c.cipher, c.direction};
        ASSERT_EQ(stream.update(front(input, 13)), ERROR_SUCCESS);

        Bytes middle(c.written, kUntouched);
        // Passes bytes 13 to 47 each time, so a refused call can be repeated with the same input.
        // The length comes back with the result because the call changes it.
        const auto update = [&](BYTE* output, DWORD length) {
            const DWORD result = QKSymUpdate(hCard(), stream.handle(), &input[13], 35, output, &length);
            return std::pair{result, length};
        };
        // The size reported is an upper bound, 35 + 16 = 51, whatever capacity is passed in. The
        // capacity itself is judged by the exact count: one byte less than needed fails and
        // reports 51, yet the exact count succeeds although it is below 51. If the failed call had
        // taken in its input, the repeated one would produce the wrong bytes.
        EXPECT_THAT(update(nullptr, 1000), testing::Pair(ERROR_SUCCESS, 51));
        EXPECT_THAT(update(middle.data(), c.written - 1), testing::Pair(ERROR_NOT_ENOUGH_MEMORY, 51));
        EXPECT_THAT(middle, testing::Each(kUntouched));
        EXPECT_THAT(update(middle.data(), c.written), testing::Pair(ERROR_SUCCESS, c.written));

        // The middle piece went into its own buffer and not into the stream's output. The output
        // so far is kept here so that the middle can be put between it and what follows.
        const Bytes start = stream.output();
        if (input.size() > 48)
            stream.update(behind(input, 48));
        EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
        EXPECT_EQ(join({start, middle, behind(stream.output(), start.size())}), expected);
    }
}

TEST_F(Streams, TheLastBlockIsHeldBackUntilThereIsRoomFor32Bytes)
{
    Stream stream{hCard(), kSm4, ENCRYPT_MODE};
    ASSERT_EQ(stream.update(pattern(32)), ERROR_SUCCESS);
    EXPECT_EQ(stream.output().size(), 16U);

    DWORD length = 0;
    EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 32U);
    // The decrement sets both the buffer size and the capacity passed to 31. The final call needs
    // 32 bytes for the held block and the block of padding, and its refusal must leave both to be
    // delivered by finish().
    Bytes tooShort(--length);
    EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), tooShort.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(length, 32U);
    EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
    EXPECT_EQ(stream.output(), encrypted(kSm4, pattern(32)));
}

TEST_F(Streams, TheIvIsZeroFilledOrCutToTheBlock)
{
    const Bytes longest = pattern(64, 0x40);
    for (const Cipher& cipher : {kDesCbc, kSm4Cbc}) {
        // The lengths 0, 5, 12 and 64 lie on both sides of the block sizes. Twelve bytes are cut
        // to 8 for DES but filled with four zeros for SM4. The 16 zeros appended to the expected
        // IV supply the filling, and bytes beyond the block don't count.
        for (const Bytes& iv : {Bytes{}, front(longest, 5), front(longest, 12), longest}) {
            EXPECT_EQ((Stream{hCard(), cipher, ENCRYPT_MODE, kKey, iv}.complete(pattern(20))),
                      referenceEncrypt(cipher.name.c_str(), kKey, join({iv, Bytes(16)}), pattern(20),
                                       Padding::pkcs5))
                << cipher.name << " with " << iv.size() << " bytes";
        }
    }
}

TEST_F(Streams, OtherCombinationsAreRefusedBeforeTheTokenIsTouched)
{
    // Rows that name only three values take an IV of 16 bytes and encryption, so what is refused
    // there is the algorithm, mode or key length. The rows with 0xFFFFFFFF key bits and 4000 IV
    // bytes describe far more than the buffers hold, so the lengths must be refused before the
    // buffers are read.
    const struct {
        DWORD algorithm, mode, keyBits;
        DWORD ivLength = 16;
        DWORD direction = ENCRYPT_MODE;
    } cases[] = {
        {QK_ALG_RC4, ECB_MODE, 128},       {QK_ALG_RC4, CRYPT_MODE_CTS, 64},
        {QK_ALG_DES, CRYPT_MODE_CTS, 64},  {QK_ALG_3DES, ECB_MODE, 128},
        {QK_ALG_RC2, CBC_MODE, 56},        {QK_ALG_SM4_ECB, 3, 128},
        {QK_ALG_SM4_ECB, ECB_MODE, 129},   {QK_ALG_SM1, ECB_MODE, 128},
        {QK_ALG_SSF33, ECB_MODE, 256},     {QK_ALG_SM1, ECB_MODE, 0xFFFFFFFF},
        {QK_ALG_SM1, CBC_MODE, 256, 65},   {QK_ALG_DES, CBC_MODE, 64, 4000},
        {QK_ALG_DES, ECB_MODE, 64, 16, 3}, {0x76, ECB_MODE, 64},
    };
    recordApdus();
    for (const auto& c : cases) {
        // The variable's own address is a value that is not null and easy to recognise, which
        // shows that a refused call leaves the caller's handle alone.
        HANDLE context = &context;
        EXPECT_EQ(QKSymInit(hCard(), c.algorithm, kKey.data(), c.keyBits, kIv.data(), c.ivLength, nullptr, 0,
                            c.mode, c.direction, &context),
                  ERROR_INVALID_PARAMETER)
            << "case " << &c - cases;
        EXPECT_EQ(context, &context);
    }
    EXPECT_THAT(apdus(), testing::IsEmpty());
}

// No later call can make such an end good, so the stream is freed with its key.
TEST_F(Streams, ADecryptionThatDoesNotEndOnAWholeBlockIsFreed)
{
    format();
    for (const Cipher& cipher : {kDesCbc, kSm4, kSm4Cbc, kSm1Cbc, kSsf33}) {
        SCOPED_TRACE(cipher.name);
        const Bytes ciphertext = encrypted(cipher, pattern(45));
        // 45 bytes are padded to 48 with either block size, so 47 is one byte short of a whole
        // block. A decryption without any input fails too, since even an empty plaintext has a
        // block of padding.
        for (const std::size_t length : {0, 47}) {
            Stream stream{hCard(), cipher, DECRYPT_MODE};
            if (length != 0) {
                ASSERT_EQ(stream.update(front(ciphertext, length)), ERROR_SUCCESS);
            }
            ASSERT_EQ(stream.finish(), QK_ERR_GENERAL);
            expectGone(stream);
        }
        // The same ciphertext in full decrypts well, so the failures above come from the length
        // alone.
        EXPECT_EQ(Stream(hCard(), cipher, DECRYPT_MODE).complete(ciphertext), pattern(45));
    }
}

TEST_F(Streams, OnlyLibcryptosCiphersLookAtMoreThanTheLastByteOfThePadding)
{
    format();
    const struct {
        Cipher cipher;
        BYTE lastByte;
        DWORD result;
        std::size_t length = 0;
    } cases[] = {
        {kSm4, 0, ERROR_SUCCESS, 16},      {kSm4Cbc, 3, ERROR_SUCCESS, 13}, {kSm4, 16, ERROR_SUCCESS, 0},
        {kSm1, 0, QK_ERR_CRYPT_FAILED},    {kSm1Cbc, 3, ERROR_SUCCESS, 13}, {kSsf33, 16, ERROR_SUCCESS, 0},
        {kSsf33, 17, QK_ERR_CRYPT_FAILED}, {kDesCbc, 3, QK_ERR_GENERAL},    {kRc2Cbc, 0, QK_ERR_GENERAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message{} << c.cipher.name << " ending in " << int{c.lastByte});
        // The 15 bytes in front never match the padding that the last byte claims. SM4, SM1 and
        // SSF33 accept a 3 there and drop three bytes, leaving 13, whereas DES refuses it. A 0
        // also divides them: SM4 removes nothing and succeeds, SM1 fails.
        const Bytes block = join({pattern(15, 0x80), Bytes{c.lastByte}});
        const Bytes ciphertext = encrypted(c.cipher, block);
        Stream stream{hCard(), c.cipher, DECRYPT_MODE};
        // Leaves out the padding block that encrypted() added, which makes the chosen block the
        // last one.
        stream.update(front(ciphertext, 16));
        ASSERT_EQ(stream.finish(), c.result);
        if (c.result == ERROR_SUCCESS)
            EXPECT_EQ(stream.output(), front(block, c.length));
        else
            expectGone(stream);
    }
}

TEST_F(Streams, BadPaddingEndsTheStreamOnlyWhenThereIsRoomForTheRest)
{
    // DES, whose bad padding gives another code than a freed handle does.
    const Bytes ciphertext = encrypted(kDesCbc, Bytes(8, 17), Padding::none);
    Stream stream{hCard(), kDesCbc, DECRYPT_MODE};
    ASSERT_EQ(stream.update(ciphertext), ERROR_SUCCESS);
    Bytes output(31);
    DWORD length = 0;
    EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 32U);
    length = lengthOf(output);
    // With 31 bytes of room the call fails for the size before it judges the padding, and the
    // stream lives on. The finish() below has enough room, meets the bad padding and frees the
    // stream.
    EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), output.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(length, 32U);
    EXPECT_EQ(stream.finish(), QK_ERR_GENERAL);
    expectGone(stream);
}

TEST_F(Streams, AHandleOfAStreamThatEndedReachesNoLaterStream)
{
    const Bytes ciphertext = encrypted(kSm4, Bytes(16, 17), Padding::none);
    // A handle that was merely a memory address could come back for the next stream after a free.
    // The rounds give that a chance to happen; the old handle must differ, stay refused and not
    // disturb the later stream.
    for (int round = 0; round < 8; ++round) {
        Stream ended{hCard(), kSm4, DECRYPT_MODE};
        ASSERT_EQ(ended.update(ciphertext), ERROR_SUCCESS);
        ASSERT_EQ(ended.finish(), ERROR_INVALID_PARAMETER);
        Stream later{hCard(), kSm4, ENCRYPT_MODE};
        ASSERT_NE(later.handle(), ended.handle());
        expectGone(ended);
        EXPECT_EQ(later.complete(pattern(45)), encrypted(kSm4, pattern(45)));
    }
}

TEST_F(Streams, BadSm4PaddingGivesALengthOfZero)
{
    const Bytes ciphertext = encrypted(kSm4, Bytes(16, 17));
    Stream stream{hCard(), kSm4, DECRYPT_MODE};
    stream.update(front(ciphertext, 16));
    Bytes output(32);
    // Calls the API directly to see the length, which goes in as 32 and must come back as 0 along
    // with the error.
    DWORD length = lengthOf(output);
    ASSERT_EQ(QKSymFinal(hCard(), stream.handle(), output.data(), &length), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(length, 0U);
    expectGone(stream);
}

// The last block is a padded one that was encrypted twice, so it would pass if it were decrypted twice.
TEST_F(Streams, AskingAgainDoesNotMakeBadPaddingGood)
{
    const Bytes plaintext = encrypted(kDes, pattern(7));
    const Bytes ciphertext = encrypted(kDes, plaintext);
    Stream stream{hCard(), kDes, DECRYPT_MODE};
    // Drops the outer padding block. One decryption yields the inner ciphertext, whose end is no
    // padding; a second would yield the 7 bytes and a valid 01.
    stream.update(front(ciphertext, 8));
    ASSERT_EQ(stream.finish(), QK_ERR_GENERAL);
    EXPECT_EQ(stream.finish(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(stream.output(), Bytes{});
}

// On Linux this program and the library share one libcrypto.
TEST_F(Streams, TheLegacyCiphersLeaveAHostWithoutThemAsItWas)
{
    // With a null argument this returns the current default context without changing it, and the
    // same call at the end compares it.
    const OSSL_LIB_CTX* hostContext = OSSL_LIB_CTX_set0_default(nullptr);
    ERR_clear_error();
    // Puts a marked error into the queue of this thread. ERR_get_error() takes the oldest entry
    // first, so reading 42 and then 0 at the end shows that the library neither cleared the host's
    // error nor left its own.
    ERR_raise(ERR_LIB_USER, 42);

    for (const Cipher& cipher : {kDesCbc, kRc2Cbc, kRc4})
        EXPECT_EQ((Stream{hCard(), cipher, ENCRYPT_MODE}.complete(pattern(20))),
                  encrypted(cipher, pattern(20)));
    DWORD length = 0;
    // Seven bytes are not a whole DES block, so this adds a failing call to the successful ones
    // before the queue is examined.
    EXPECT_EQ(QKDESCbc(kKey.data(), 8, kIv.data(), DECRYPT_MODE, pattern(7).data(), 7, nullptr, &length),
              QK_ERR_GENERAL);

    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
    EXPECT_EQ(ERR_get_error(), 0U);
    EXPECT_EQ(OSSL_LIB_CTX_set0_default(nullptr), hostContext);
    // A null context means the default one. Loading the legacy provider there would make it
    // visible to the host, and loading any provider explicitly keeps libcrypto from loading the
    // default provider by itself, hence both checks.
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
}

}  // namespace
}  // namespace qk::test
