// The software algorithms against libcrypto's.

#define OPENSSL_SUPPRESS_DEPRECATED

#include "Ratio.h"
#include "platform/Owned.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace qk::bench {
namespace {

// Times the library's SM3, SM4 and RSA signing against a reference, one benchmark for each case.
// Each hands two callables to takeTurns, which runs both in every round, and the ratio of the
// median times is then held against a fixed bar. All of them read the same constant input and
// write to one shared output buffer, whose contents are not compared. SM4Stream differs in that
// its reference is the library's own one-call function.
constexpr DWORD kMiB = 1 << 20;
constexpr BYTE kKey[16] = {1, 2, 3};
constexpr BYTE kIv[16] = {4, 5, 6};

/// Varied bytes: a table-driven cipher is flattered by a buffer of zeros.
std::vector<BYTE> mebibyte()
{
    std::vector<BYTE> data(kMiB);
    // A linear congruential generator with a fixed seed, so each run gets the same bytes. The top
    // byte is kept because the low bits of such a generator repeat soon. The first step gives
    // 1015568748, whose top byte is 60.
    DWORD noise = 1;
    for (BYTE& byte : data)
        byte = static_cast<BYTE>((noise = noise * 1664525 + 1013904223) >> 24);
    return data;
}

const std::vector<BYTE> g_input = mebibyte();
// A stream's update asks for 16 bytes more room than its input, which the extra 32 cover.
std::vector<BYTE> g_output(kMiB + 32);

void SM3(benchmark::State& state)
{
    const auto ours = [] {
        DWORD length = 32;
        check(QKHashData(QK_HASH_SM3, g_input.data(), kMiB, g_output.data(), &length));
    };
    const auto libcrypto = [] {
        EVP_Digest(g_input.data(), kMiB, g_output.data(), nullptr, EVP_sm3(), nullptr);
    };
    reportSpeed(state, takeTurns(state, ours, libcrypto), 1.0);
}
BENCHMARK(SM3)->Apply(inTurns);

void sm4InOneCall(DWORD mode, DWORD direction)
{
    DWORD length = 0;
    check(mode == ECB_MODE
              ? QKSoftSM4Ecb(kKey, 16, g_input.data(), kMiB, direction, g_output.data(), &length)
              : QKSoftSM4Cbc(kKey, 16, kIv, 16, g_input.data(), kMiB, direction, g_output.data(), &length));
}

void SM4(benchmark::State& state, DWORD mode, DWORD direction, double leastRatio)
{
    const auto libcrypto = [&] {
        // The context is made and keyed inside the timed work, since the one-call functions are
        // also handed the bare key each time.
        const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context{EVP_CIPHER_CTX_new()};
        int length = 0;
        EVP_CipherInit(context.get(), mode == ECB_MODE ? EVP_sm4_ecb() : EVP_sm4_cbc(), kKey, kIv,
                       direction == ENCRYPT_MODE);
        // There is no final call: in a decryption it would check the padding, and noise would most
        // likely fail that.
        EVP_CipherUpdate(context.get(), g_output.data(), &length, g_input.data(), kMiB);
    };
    const auto ours = [&] { sm4InOneCall(mode, direction); };
    reportSpeed(state, takeTurns(state, ours, libcrypto), leastRatio);
}
BENCHMARK_CAPTURE(SM4, ecb_encrypt, ECB_MODE, ENCRYPT_MODE, 2.5)->Apply(inTurns);
BENCHMARK_CAPTURE(SM4, ecb_decrypt, ECB_MODE, DECRYPT_MODE, 2.5)->Apply(inTurns);
// In CBC encryption each block needs the ciphertext of the one before, so blocks cannot be worked
// on side by side as in the other three cases. The bar here is 1.0, not 2.5.
BENCHMARK_CAPTURE(SM4, cbc_encrypt, CBC_MODE, ENCRYPT_MODE, 1.0)->Apply(inTurns);
BENCHMARK_CAPTURE(SM4, cbc_decrypt, CBC_MODE, DECRYPT_MODE, 2.5)->Apply(inTurns);

/// Against our own one-call functions.
void SM4Stream(benchmark::State& state, DWORD mode, DWORD direction)
{
    HANDLE anyCard = &state;
    HANDLE stream = nullptr;
    // One stream serves all the rounds, so its set-up stays outside the timing, whereas the
    // one-call reference takes the key anew each time.
    check(QKSymInit(anyCard, mode == ECB_MODE ? QK_ALG_SM4_ECB : QK_ALG_SM4_CBC, kKey, 128, kIv, 16, nullptr,
                    0, mode, direction, &stream));
    const auto update = [&] {
        DWORD length = kMiB + 16;
        check(QKSymUpdate(anyCard, stream, g_input.data(), kMiB, g_output.data(), &length));
    };
    const auto oneCall = [&] { sm4InOneCall(mode, direction); };
    reportSpeed(state, takeTurns(state, update, oneCall), 0.9);

    // Noise does not end in good padding, so a decryption may well fail here, which frees the stream too.
    DWORD length = 32;
    QKSymFinal(anyCard, stream, g_output.data(), &length);
}
BENCHMARK_CAPTURE(SM4Stream, ecb_encrypt, ECB_MODE, ENCRYPT_MODE)->Apply(inTurns);
BENCHMARK_CAPTURE(SM4Stream, ecb_decrypt, ECB_MODE, DECRYPT_MODE)->Apply(inTurns);
BENCHMARK_CAPTURE(SM4Stream, cbc_encrypt, CBC_MODE, ENCRYPT_MODE)->Apply(inTurns);
BENCHMARK_CAPTURE(SM4Stream, cbc_decrypt, CBC_MODE, DECRYPT_MODE)->Apply(inTurns);

void RSASignSoft(benchmark::State& state)
{
    constexpr int kDigestInfoSize = 51;
    mncsp_rsa_st pair{};
    check(QKGenRSASoft(&pair, 2048));
    const mn_RSA_pri_st& key = pair.mn_RSA_pri_st;

    const auto ours = [&] {
        DWORD length = 256;
        check(
            QKRSASignSoft(key, RSA_PKCS1_PADDING, g_input.data(), kDigestInfoSize, g_output.data(), &length));
    };
    const auto libcrypto = [&] {
        const auto number = [](const auto& field) { return BN_bin2bn(field, sizeof field, nullptr); };
        const Owned<RSA, RSA_free> rsa{RSA_new()};
        // The set0 functions take ownership of the numbers, so RSA_free releases them with the
        // key.
        RSA_set0_key(rsa.get(), number(key.byModulus), BN_bin2bn(key.bypublicExponent, 4, nullptr),
                     number(key.byexponent));
        // Given the primes and CRT values, libcrypto does two half-size exponentiations; without
        // them it would do a full-size one, and the comparison would favour our side.
        RSA_set0_factors(rsa.get(), number(key.byprime[0]), number(key.byprime[1]));
        RSA_set0_crt_params(rsa.get(), number(key.byprimeExponent[0]), number(key.byprimeExponent[1]),
                            number(key.bycoefficient));
        RSA_private_encrypt(kDigestInfoSize, g_input.data(), g_output.data(), rsa.get(), RSA_PKCS1_PADDING);
    };
    reportTime(state, takeTurns(state, ours, libcrypto), 1.05);
}
BENCHMARK(RSASignSoft)->Apply(inTurns);

}  // namespace
}  // namespace qk::bench
