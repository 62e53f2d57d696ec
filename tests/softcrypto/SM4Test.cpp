/*
 * Runs the software SM4 in ECB and CBC through the same tests, with run choosing the function by
 * the test's parameter. expectOutput does the checking for good input: result, length, output and
 * the bytes around it, in separate buffers and in place. The expected bytes come from a fixed
 * example and from libcrypto. Bad arguments must be refused with output and length left as they
 * were.
 */
#include "softcrypto/SM4.h"

#include "support/Bytes.h"

#include <qk/results.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

namespace qk::test {
namespace {

using View = std::span<const BYTE>;

enum class Mode { Ecb, Cbc };

// Marks bytes and lengths that a call must not write.
constexpr BYTE kUntouched = 0xEE;

class SM4 : public testing::TestWithParam<Mode> {
protected:
    static bool isCbc() { return GetParam() == Mode::Cbc; }

    DWORD run(View key, View input, DWORD direction, BYTE* output, DWORD& length) const
    {
        return isCbc() ? QK_SoftSM4CbcCrypt(key, iv_, input, direction, output, length)
                       : QK_SoftSM4EcbCrypt(key, input, direction, output, length);
    }

    /// Expects that output, and no byte beside it, both apart from the input and in its place. The buffers
    /// begin at odd addresses.
    void expectOutput(const Bytes& input, DWORD direction, const Bytes& expected) const
    {
        // One byte in front puts the data at index 1, hence at an odd address, and one behind
        // catches a write past the end.
        const Bytes guard{kUntouched};
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "apart");
            const Bytes source = join({guard, input});
            Bytes target = inPlace ? source : guard;
            // Makes room for a filled last block: 17 bytes of input with 32 expected give 34
            // bytes, and the new ones hold the mark.
            target.resize(expected.size() + 2 * guard.size(), kUntouched);

            // Taken only after the resize, which may move the buffer and leave an earlier view
            // dangling.
            const View from = View{inPlace ? target : source}.subspan(guard.size(), input.size());
            DWORD length = 0;
            EXPECT_EQ(run(key_, from, direction, &target[guard.size()], length), ERROR_SUCCESS);
            EXPECT_EQ(length, expected.size());
            // Comparing the whole buffer covers the guard bytes too.
            EXPECT_EQ(toHex(target), toHex(join({guard, expected, guard})));
        }
    }

    // Needs whole blocks. Without a final call libcrypto adds no padding block, so the ciphertext
    // is as long as the input.
    Bytes libcryptoEncrypt(const Bytes& blocks) const
    {
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context{EVP_CIPHER_CTX_new(),
                                                                                      EVP_CIPHER_CTX_free};
        const EVP_CIPHER* cipher = isCbc() ? EVP_sm4_cbc() : EVP_sm4_ecb();
        Bytes ciphertext(blocks.size());
        int length = 0;
        EXPECT_EQ(EVP_EncryptInit(context.get(), cipher, key_.data(), iv_.data()), 1);
        EXPECT_EQ(EVP_EncryptUpdate(context.get(), ciphertext.data(), &length, blocks.data(),
                                    static_cast<int>(blocks.size())),
                  1);
        return ciphertext;
    }

    Bytes key_ = fromHex("0123456789ABCDEF FEDCBA9876543210");
    std::array<BYTE, kSm4BlockSize> iv_{};
};

TEST_P(SM4, GivesTheStandardsExample)
{
    // One block serves for both modes, because the IV is still zero here and CBC's XOR with it
    // changes nothing.
    const Bytes ciphertext = fromHex("681EDF34D206965E 86B3E94F536E4246");
    expectOutput(key_, ENCRYPT_MODE, ciphertext);
    expectOutput(ciphertext, DECRYPT_MODE, key_);
}

// Blocks go through in groups of four: these lengths give up to three groups and every kind of remainder.
TEST_P(SM4, AgreesWithLibcryptoAtEveryLengthAndFillsAPartialBlock)
{
    // Goes up to 192 bytes, which is 12 blocks, and stops at the first length that fails.
    for (std::size_t size = 1; size <= 12 * kSm4BlockSize && !HasFailure(); ++size) {
        SCOPED_TRACE(testing::Message{} << size << " bytes");
        key_ = pattern(16, static_cast<BYTE>(size));
        iv_[size % iv_.size()] = static_cast<BYTE>(size);

        const Bytes plaintext = pattern(size);
        // For 17 bytes 15 are missing; for 32 the outer remainder turns 16 into 0, so a full last
        // block gets no filling.
        const auto missing = static_cast<BYTE>((kSm4BlockSize - size % kSm4BlockSize) % kSm4BlockSize);
        // CBC fills with the number of missing bytes, such as 15 times 0x0F, and ECB with zeros.
        const Bytes filled = join({plaintext, Bytes(missing, isCbc() ? missing : 0)});
        const Bytes ciphertext = libcryptoEncrypt(filled);
        expectOutput(plaintext, ENCRYPT_MODE, ciphertext);
        // Decryption leaves the filling in place, so the filled text comes back.
        expectOutput(ciphertext, DECRYPT_MODE, filled);
    }
}

TEST_P(SM4, RefusesBadArgumentsAndWritesNothing)
{
    const Bytes data = pattern(32);
    const View block = View{data}.first(16);
    // Has a valid length, so only the null pointer can be the reason for refusal.
    const View null{static_cast<const BYTE*>(nullptr), 16};
    Bytes output(32, kUntouched);
    // Each case has one thing wrong. 0xFFFFFFF1 plus 15 is 2^32, which wraps to 0 in 32 bits. That
    // view claims far more than the 32 bytes behind it, so it must be refused before anything is
    // read.
    const struct {
        const char* what;
        View key, input;
        DWORD direction;
        BYTE* output;
    } cases[] = {
        {"short key", block.first(15), block, ENCRYPT_MODE, output.data()},
        {"long key", data, block, ENCRYPT_MODE, output.data()},
        {"no input", key_, block.first(0), ENCRYPT_MODE, output.data()},
        {"length that wraps when rounded up", key_, {data.data(), 0xFFFFFFF1}, ENCRYPT_MODE, output.data()},
        {"direction 0", key_, block, 0, output.data()},
        {"direction 3", key_, block, 3, output.data()},
        {"partial block to decrypt", key_, View{data}.first(17), DECRYPT_MODE, output.data()},
        {"null key", null, block, ENCRYPT_MODE, output.data()},
        {"null input", key_, null, ENCRYPT_MODE, output.data()},
        {"null output", key_, block, ENCRYPT_MODE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with the mark, so that even setting the length to 0 would be noticed.
        DWORD length = kUntouched;
        EXPECT_EQ(run(c.key, c.input, c.direction, c.output, length), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(length, kUntouched);
        EXPECT_EQ(output, Bytes(32, kUntouched));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SM4, testing::Values(Mode::Ecb, Mode::Cbc),
                         [](const auto& mode) { return mode.param == Mode::Cbc ? "Cbc" : "Ecb"; });

// Stands apart from the suite because ECB takes no IV. The span has the right fixed size, and only
// its pointer is null.
TEST(SM4Cbc, RefusesANullIv)
{
    Bytes block = pattern(16);
    const std::span<const BYTE, kSm4BlockSize> iv{static_cast<const BYTE*>(nullptr), kSm4BlockSize};
    DWORD length = 0;
    EXPECT_EQ(QK_SoftSM4CbcCrypt(block, iv, block, ENCRYPT_MODE, block.data(), length),
              ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qk::test
