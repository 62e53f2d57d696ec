// Each round waits for the one before, so its sums are written to take the newest value last. GCC would
// regroup them, at a cost of 7 per cent. This is no compiler option because clang-tidy would refuse it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-reassoc")
#endif

#include "softcrypto/SM3.h"

#include "base/Bytes.h"
#include "softcrypto/Words.h"

#include <algorithm>
#include <bit>

namespace qk {
namespace {

using namespace softcrypto;
using std::rotl;

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kBlockWords = kBlockSize / sizeof(Word);
constexpr std::size_t kStateWords = kSm3DigestSize / sizeof(Word);
constexpr std::size_t kRounds = 64;
constexpr std::size_t kEarlyRounds = 16;  // these have a constant and boolean functions of their own

using State = std::array<Word, kStateWords>;

/// The words W0 to W67 of the message expansion.
using Expansion = std::array<Word, kRounds + 4>;

constexpr State kInitialValue{0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                              0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

template <std::size_t j>
constexpr Word kRoundConstant = rotl(j < kEarlyRounds ? 0x79CC4519U : 0x7A879D8AU, j);

template <std::size_t j>
Word ff(Word x, Word y, Word z)
{
    return j < kEarlyRounds ? x ^ (y ^ z) : (x & (y | z)) | (y & z);
}

template <std::size_t j>
Word gg(Word x, Word y, Word z)
{
    return j < kEarlyRounds ? x ^ (y ^ z) : (x & (y ^ z)) ^ z;
}

Word p0(Word x)
{
    return x ^ rotl(x, 9) ^ rotl(x, 17);
}

Word p1(Word x)
{
    return x ^ rotl(x, 15) ^ rotl(x, 23);
}

/// Computes Wj, unless it is one of the block's own words.
template <std::size_t j>
void expand(Expansion& w)
{
    if constexpr (j >= kBlockWords)
        w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
}

template <std::size_t j>
void runRound(State& state, const Expansion& w)
{
    const auto [a, b, c, d, e, f, g, h] = state;
    const Word ss1 = rotl(rotl(a, 12) + kRoundConstant<j> + e, 7);
    const Word ss2 = ss1 ^ rotl(a, 12);
    const Word tt1 = (w[j] ^ w[j + 4]) + d + ff<j>(a, b, c) + ss2;
    const Word tt2 = w[j] + h + gg<j>(e, f, g) + ss1;
    state = {tt1, a, rotl(b, 9), c, p0(tt2), e, rotl(f, 19), g};
}

/// The compression function CF over whole blocks. Each word is expanded just before its first use, in time
/// that the rounds would spend waiting.
[[gnu::flatten, gnu::noinline]] void compress(State& chainingValue, ByteView blocks)
{
    Wiped<Expansion> w;
    for (; !blocks.empty(); blocks = blocks.subspan(kBlockSize)) {
        State state = chainingValue;
        unroll<kBlockWords>([&](auto j) { w[j] = loadWord(blocks.data(), j); });
        unroll<kRounds>([&](auto j) {
            expand<j + 4>(w);
            runRound<j>(state, w);
        });
        unroll<kStateWords>([&](auto i) { chainingValue[i] ^= state[i]; });
    }
}

}  // namespace

void QK_SM3Init(QK_SM3_CTX& context) noexcept
{
    context = {.chainingValue = kInitialValue, .block = {}, .totalLength = 0};
}

void QK_SM3Update(QK_SM3_CTX& context, ByteView data) noexcept
{
    const std::size_t buffered = context.totalLength % kBlockSize;
    context.totalLength += data.size();

    if (buffered != 0) {
        const std::size_t taken = std::min(data.size(), kBlockSize - buffered);
        std::copy_n(data.begin(), taken, context.block.begin() + buffered);
        if (buffered + taken < kBlockSize)
            return;
        compress(context.chainingValue, context.block);
        data = data.subspan(taken);
    }

    const ByteView rest = data.last(data.size() % kBlockSize);
    compress(context.chainingValue, data.first(data.size() - rest.size()));
    std::copy(rest.begin(), rest.end(), context.block.begin());
    wipeSpills();
}

void QK_SM3Final(std::span<BYTE, kSm3DigestSize> digest, QK_SM3_CTX& context) noexcept
{
    const std::uint64_t bitCount = context.totalLength * 8;
    std::array<BYTE, sizeof bitCount> lengthField{};
    storeWord(lengthField.data(), 0, static_cast<Word>(bitCount >> 32));
    storeWord(lengthField.data(), 1, static_cast<Word>(bitCount));

    // A one bit, then as many zeros as make the length field end a block.
    static constexpr std::array<BYTE, kBlockSize> kPadding{0x80};
    const std::size_t paddingSize = kBlockSize - (context.totalLength + lengthField.size()) % kBlockSize;
    QK_SM3Update(context, ByteView{kPadding}.first(paddingSize));
    QK_SM3Update(context, lengthField);

    for (std::size_t i = 0; i < kStateWords; ++i)
        storeWord(digest.data(), i, context.chainingValue[i]);
    wipe(&context, sizeof context);
}

void QK_SM3Digest(ByteView data, std::span<BYTE, kSm3DigestSize> digest) noexcept
{
    QK_SM3_CTX context;
    QK_SM3Init(context);
    QK_SM3Update(context, data);
    QK_SM3Final(digest, context);
}

}  // namespace qk
