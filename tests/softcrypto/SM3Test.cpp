/*
 * Compares the SM3 code with fixed digests and with libcrypto's, both in a single call and through
 * Init, Update and Final. Messages vary in length, alignment and the way they are split. Two
 * further tests work on the context's fields directly, for a very long message and for what Final
 * leaves behind.
 */
#include "softcrypto/SM3.h"

#include "support/Bytes.h"

#include <gmock/gmock.h>
#include <openssl/evp.h>

#include <algorithm>

namespace qk::test {
namespace {

using Digest = std::array<BYTE, kSm3DigestSize>;

std::string digestOf(std::span<const BYTE> message)
{
    Digest digest{};
    QK_SM3Digest(message, digest);
    return toHex(digest);
}

// Takes the context by reference so that a test can look into it afterwards.
std::string finish(QK_SM3_CTX& context)
{
    Digest digest{};
    QK_SM3Final(digest, context);
    return toHex(digest);
}

std::string libcryptoDigestOf(std::span<const BYTE> message)
{
    Digest digest{};
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), nullptr, EVP_sm3(), nullptr), 1);
    return toHex(digest);
}

TEST(SM3, GivesTheKnownDigests)
{
    EXPECT_EQ(digestOf(bytesOf("abc")), "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");
    EXPECT_EQ(digestOf(bytesOf("abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd")),
              "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732");
    EXPECT_EQ(digestOf({}), "1AB21D8355CFA17F8E61194831E81A8F22BEC8C728FEFB747ED035EB5082AA2B");
}

TEST(SM3, AgreesWithLibcryptoAtEveryLengthAndAlignment)
{
    const Bytes data = pattern(300);
    // Each step moves the start by one byte and shortens the message by one, from 300 bytes down
    // to the empty message at start 300.
    for (std::size_t start = 0; start <= data.size(); ++start) {
        const auto message = std::span{data}.subspan(start);
        ASSERT_EQ(digestOf(message), libcryptoDigestOf(message)) << message.size() << " bytes";
    }
}

TEST(SM3, DoesNotDependOnHowTheMessageIsSplit)
{
    const Bytes message = pattern(1000);
    // The sizes lie around the 64-byte block: 63 leaves it one byte short, 65 spills one over, and
    // 200 fills three blocks with 8 bytes left.
    for (const std::size_t pieceSize : {1, 7, 63, 64, 65, 200}) {
        QK_SM3_CTX context;
        QK_SM3Init(context);
        for (std::span<const BYTE> rest = message; !rest.empty();) {
            const auto piece = rest.first(std::min(pieceSize, rest.size()));
            QK_SM3Update(context, piece);
            // An empty piece must change nothing, even in the middle of a block.
            QK_SM3Update(context, {});
            rest = rest.subspan(piece.size());
        }
        EXPECT_EQ(finish(context), libcryptoDigestOf(message)) << "pieces of " << pieceSize;
    }
}

// Hashing that much would take minutes under the sanitizers, so the context starts as 4 GiB of zero bytes
// leave it. The digest is libcrypto's, of the whole message.
TEST(SM3, CountsALengthBeyond32Bits)
{
    // 2^32 is a multiple of 64, so block is empty. With "abc" the length is 2^32 + 3 bytes, or
    // 0x800000018 bits. A 32-bit count would keep only 3 bytes, 0x18 bits, and give another
    // digest.
    QK_SM3_CTX context{.chainingValue = {0x792042DA, 0x678FEC0D, 0xA9E62DC8, 0x320E1D14, 0x0D43B756,
                                         0xFDC87613, 0xE10D9D9D, 0x2F53AF1D},
                       .block = {},
                       .totalLength = 0x1'0000'0000};
    QK_SM3Update(context, bytesOf("abc"));
    EXPECT_EQ(finish(context), "273C2AFF101FA68298A844AA983DE7B97FAAA29A2B81199DA19B7137D338A443");
}

TEST(SM3, LeavesNothingInAFinishedContext)
{
    QK_SM3_CTX context;
    QK_SM3Init(context);
    // Eight bytes do not fill a block, so they wait in context.block until Final, which has to
    // wipe them.
    QK_SM3Update(context, bytesOf("a secret"));
    finish(context);
    EXPECT_THAT(context.chainingValue, testing::Each(0U));
    EXPECT_THAT(context.block, testing::Each(0));
    EXPECT_EQ(context.totalLength, 0U);
}

}  // namespace
}  // namespace qk::test
