/*
 * Hashes known messages through each family of digest calls and compares the results with the
 * constants below. Some calls take the whole input at once; others go through a handle, which is
 * opened, fed by updates and ended by a final call that delivers the digest. The handle tests open
 * a new handle for each digest, because a delivered one is used up. The last two tests need a
 * token, as their calls take a card handle.
 */
#include "api/rsa/RsaTest.h"

namespace qk::test {
namespace {

// The first example of each standard, and SM3 of no data.
const Bytes kAbc = bytesOf("abc");
const Bytes kSha1 = fromHex("A9993E364706816ABA3E25717850C26C9CD0D89D");
const Bytes kSha256 = fromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
const Bytes kMd5 = fromHex("900150983CD24FB0D6963F7D28E17F72");
const Bytes kSm3 = fromHex("66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");
const Bytes kSm3OfNothing = fromHex("1AB21D8355CFA17F8E61194831E81A8F22BEC8C728FEFB747ED035EB5082AA2B");

// EXPECT is used here because the ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failed init the test goes on with whatever the handle then
// holds.
HANDLE newHandle(DWORD hashId)
{
    HANDLE hash = nullptr;
    EXPECT_EQ(QKHashInit(hashId, &hash), ERROR_SUCCESS);
    return hash;
}

HANDLE newSm3Handle()
{
    HANDLE hash = nullptr;
    EXPECT_EQ(QKHashInitSM3(nullptr, &hash), ERROR_SUCCESS);
    return hash;
}

TEST(Digests, InOneCall)
{
    // The call is bound up to the input length, which leaves the output buffer and its length for
    // expectOutputBufferRule to vary.
    for (const auto& [hashId, digest] : {std::pair{QK_HASH_SHA1, kSha1},
                                         {QK_HASH_SHA256, kSha256},
                                         {QK_HASH_MD5, kMd5},
                                         {QK_HASH_SM3, kSm3}})
        expectOutputBufferRule(std::bind_front(QKHashData, hashId, kAbc.data(), 3), digest);

    // These two functions take no output length, so the buffer must already have the digest's
    // size: 20 bytes for SHA-1, 16 for MD5.
    for (const auto& [function, digest] : {std::pair{&QKSHA1, kSha1}, {&QKMD5, kMd5}}) {
        Bytes output(digest.size());
        EXPECT_EQ(function(kAbc.data(), 0, output.data()), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(function(kAbc.data(), 3, output.data()), ERROR_SUCCESS);
        EXPECT_EQ(output, digest);
    }
    // The first two ids are refused for the algorithm although the input is good, the third for
    // its empty input. QK_SSL3_SHAMD5 does work through a handle, as the next test shows.
    for (const auto& [hashId, length] : {std::pair{QK_HASH_MD2, 3}, {QK_SSL3_SHAMD5, 3}, {QK_HASH_SM3, 0}})
        EXPECT_EQ(outcomeOf(std::bind_front(QKHashData, hashId, kAbc.data(), length)),
                  ERROR_INVALID_PARAMETER);
}

TEST(Digests, BehindAHandleThatLivesUntilItDelivers)
{
    // QK_SSL3_SHAMD5 delivers the MD5 digest followed by the SHA-1 digest, 16 + 20 = 36 bytes.
    for (const auto& [hashId, digest] : {std::pair{QK_HASH_SHA1, kSha1},
                                         {QK_HASH_SHA256, kSha256},
                                         {QK_HASH_MD5, kMd5},
                                         {QK_SSL3_SHAMD5, join({kMd5, kSha1})},
                                         {QK_HASH_SM3, kSm3}}) {
        HANDLE hash = newHandle(hashId);
        EXPECT_EQ(QKHashUpdate(hash, &kAbc[0], 1), ERROR_SUCCESS);
        // An empty update is refused but must leave the running digest intact: "a", nothing and
        // "bc" still add up to "abc".
        EXPECT_EQ(QKHashUpdate(hash, &kAbc[1], 0), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(QKHashUpdate(hash, &kAbc[1], 2), ERROR_SUCCESS);
        expectOutputBufferRule(std::bind_front(QKHashFinal, hash), digest);
    }
    for (const DWORD hashId : {0, QK_HASH_MD2, 7}) {
        HANDLE hash = nullptr;
        EXPECT_EQ(QKHashInit(hashId, &hash), ERROR_INVALID_PARAMETER);
        // A refused init leaves the caller's null in place, so there is no handle to finish.
        EXPECT_EQ(hash, nullptr);
    }
}

TEST(Digests, AnSm3HandleWorksWithBothFamilies)
{
    for (const auto finish : {QKHashFinal, QKHashFinalSM3}) {
        // Both handles are made before the body first runs, so two digests are open side by side
        // and must not mix.
        for (HANDLE hash : {newSm3Handle(), newHandle(QK_HASH_SM3)}) {
            EXPECT_EQ(QKHashUpdate(hash, &kAbc[0], 1), ERROR_SUCCESS);
            // Unlike QKHashUpdate, the SM3 update accepts an empty piece, even with a null
            // pointer.
            EXPECT_EQ(QKHashUpdateSM3(hash, nullptr, 0), ERROR_SUCCESS);
            EXPECT_EQ(QKHashUpdateSM3(hash, &kAbc[1], 2), ERROR_SUCCESS);
            EXPECT_EQ(outcomeOf(std::bind_front(finish, hash)), kSm3);
        }
        EXPECT_EQ(outcomeOf(std::bind_front(finish, newSm3Handle())), kSm3OfNothing);
    }
}

TEST(Digests, TheSm3FinalDoesNotTakeTheLengthForACapacity)
{
    Bytes digest(32);
    // The length is an output alone here: 0 goes in, the call succeeds and 32 comes out. A caller
    // must therefore provide 32 bytes without relying on the length to protect the buffer.
    DWORD length = 0;
    EXPECT_EQ(QKHashFinalSM3(newSm3Handle(), digest.data(), &length), ERROR_SUCCESS);
    EXPECT_EQ(digest, kSm3OfNothing);
    EXPECT_EQ(length, 32U);
}

// That the handle is freed all the same is for the leak sanitizer to see.
TEST(Digests, TheSm3FamilyRefusesAHandleOfAnotherAlgorithm)
{
    HANDLE hash = newHandle(QK_HASH_SHA256);
    EXPECT_EQ(QKHashUpdateSM3(hash, kAbc.data(), 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(outcomeOf(std::bind_front(QKHashFinalSM3, hash)), ERROR_INVALID_PARAMETER);
}

using DigestsWithAToken = TokenFixture;

TEST_F(DigestsWithAToken, TheZValueCoversAnIdOfUpTo512Bytes)
{
    // The key and the ID of the signature example of GB/T 32918.5.
    mn_SM2_pub_st key{};
    const Bytes x = fromHex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020");
    const Bytes y = fromHex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
    // Each coordinate goes behind 32 bytes that key{} has zeroed, so the number stands
    // right-aligned in its wider field.
    std::copy(x.begin(), x.end(), key.XCoordinate + 32);
    std::copy(y.begin(), y.end(), key.YCoordinate + 32);
    // The length is separate from the ID so that a test can claim more bytes than there are. Only
    // the pointer is bound, so the ID must outlive the call.
    const auto zOf = [&](const Bytes& id, DWORD length) {
        return std::bind_front(QKGetZ, hCard(), &key, id.data(), length);
    };

    const Bytes id = bytesOf("1234567812345678");
    expectOutputBufferRule(zOf(id, 16),
                           fromHex("B2E14C5C79C6DF5B85F4FE7ED8DB7A262B9DA7E07CCB0EA9F4747B8CCDA8A4F3"));
    // This one is from libcrypto's SM3 and curve.
    EXPECT_EQ(outcomeOf(zOf(Bytes(512, 'A'), 512)),
              fromHex("1F8B1998B82CC6D2652063AC76583BC3399EEAFFA87AA1337929F7A95378A73F"));

    EXPECT_EQ(outcomeOf(zOf(id, 0)), ERROR_INVALID_PARAMETER);
    // All three lengths exceed the 16 bytes of id, so the refusal must come before the ID is read.
    // Cut to 16 bits, 0x10000 would become 0 and 0x10010 a valid 16, which is why the full value
    // has to be checked.
    for (const DWORD length : {513, 0x10000, 0x10010})
        EXPECT_EQ(outcomeOf(zOf(id, length)), ERROR_NOT_ENOUGH_MEMORY) << length;
}

TEST_F(DigestsWithAToken, TheCardsSm3IsTheStandards)
{
    EXPECT_EQ(outcomeOf(std::bind_front(QKHashDataSM3, hCard(), kAbc.data(), 3)), kSm3);
}

}  // namespace
}  // namespace qk::test
