#include "softcrypto/SM4.h"

#include "base/Bytes.h"
#include "softcrypto/Words.h"

#include <qk/results.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

namespace qk {
namespace {

using namespace softcrypto;
using std::rotl;

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kRounds = 32;
constexpr std::size_t kBlockWords = kSm4BlockSize / sizeof(Word);

/// A round mostly waits for its table look-ups, so this many independent blocks go through it together, two
/// to a 64-bit word. A 32-bit processor has too few registers to gain by that.
constexpr std::size_t kLanes = sizeof(void*) > sizeof(Word) ? 4 : 1;

/// The longest input whose length, rounded up to whole blocks, is still a DWORD.
constexpr std::size_t kMaxInputSize = std::numeric_limits<DWORD>::max() / kSm4BlockSize * kSm4BlockSize;

using Block = std::array<Word, kBlockWords>;
using RoundKeys = std::array<Word, kRounds>;

template <std::size_t lanes>
using Blocks = std::array<Block, lanes>;

constexpr std::array<BYTE, 256> kSbox{
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,  // 00
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,  // 10
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,  // 20
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,  // 30
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,  // 40
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,  // 50
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,  // 60
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,  // 70
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,  // 80
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,  // 90
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,  // A0
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,  // B0
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,  // C0
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,  // D0
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,  // E0
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,  // F0
};

constexpr Block kFk{0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

/// The bytes of CK, read in order, are the multiples of 7 modulo 256.
constexpr RoundKeys kCk = [] {
    RoundKeys ck{};
    for (std::size_t i = 0; i < sizeof ck; ++i)
        ck[i / sizeof(Word)] = ck[i / sizeof(Word)] << 8 | static_cast<BYTE>(7 * i);
    return ck;
}();

/// What each byte of a word, the lowest first, adds to T: the S-box and the linear transform L in one.
constexpr auto kRoundTables = [] {
    std::array<std::array<Word, kSbox.size()>, sizeof(Word)> tables{};
    for (std::size_t place = 0; place < tables.size(); ++place) {
        for (std::size_t byte = 0; byte < kSbox.size(); ++byte) {
            const Word b = Word{kSbox[byte]} << 8 * place;
            tables[place][byte] = b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
        }
    }
    return tables;
}();

/// The mixer T of the rounds.
Word mix(Word x)
{
    return kRoundTables[0][x & 0xFF] ^ kRoundTables[1][x >> 8 & 0xFF] ^ kRoundTables[2][x >> 16 & 0xFF] ^
           kRoundTables[3][x >> 24];
}

/// The mixer T' of the key schedule.
Word SM4_T(Word x)
{
    Word b = 0;
    for (int shift = 0; shift < 32; shift += 8)
        b |= Word{kSbox[x >> shift & 0xFF]} << shift;
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

/// One round of the cipher or of the key schedule. Its new word takes the place of the oldest.
template <typename Words>
auto advance(Words& x, std::size_t round, typename Words::value_type roundKey, auto mixer)
{
    return x[round % 4] ^= mixer(roundKey ^ x[(round + 1) % 4] ^ x[(round + 2) % 4] ^ x[(round + 3) % 4]);
}

/// Two lanes in one 64-bit word, one in each half.
using Pair = std::uint64_t;

Pair pairOf(Word low, Word high)
{
    return Pair{low} | Pair{high} << 32;
}

Word lowOf(Pair pair)
{
    return static_cast<Word>(pair);
}

Word highOf(Pair pair)
{
    return static_cast<Word>(pair >> 32);
}

/// The mixer T of the rounds, on both lanes. A 32-bit build has one lane, and no pairs.
[[maybe_unused]] Pair mixPair(Pair x)
{
    return pairOf(mix(lowOf(x)), mix(highOf(x)));
}

void load(Block& block, const BYTE* bytes)
{
    unroll<kBlockWords>([&](auto i) { block[i] = loadWord(bytes, i); });
}

void store(const Block& block, BYTE* bytes)
{
    unroll<kBlockWords>([&](auto i) { storeWord(bytes, i, block[i]); });
}

void xorInto(Block& block, const Block& other)
{
    unroll<kBlockWords>([&](auto i) { block[i] ^= other[i]; });
}

void SM4_KeySchedule(RoundKeys& roundKeys, ByteView key)
{
    Wiped<Block> k;
    load(k, key.data());
    xorInto(k, kFk);
    for (std::size_t round = 0; round < kRounds; ++round)
        roundKeys[round] = advance(k, round, kCk[round], SM4_T);
}

void SM4_SetEncKey(RoundKeys& roundKeys, ByteView key)
{
    SM4_KeySchedule(roundKeys, key);
}

void SM4_SetDecKey(RoundKeys& roundKeys, ByteView key)
{
    SM4_KeySchedule(roundKeys, key);
    std::reverse(roundKeys.begin(), roundKeys.end());
}

/// The 32 rounds and the final reversal, on the block of each lane.
template <std::size_t lanes>
void SM4_CryptBlock(const RoundKeys& roundKeys, Blocks<lanes>& blocks)
{
    if constexpr (lanes == 1) {
        unroll<kRounds>([&](auto round) { advance(blocks[0], round, roundKeys[round], mix); });
        Block& x = blocks[0];
        x = {x[3], x[2], x[1], x[0]};
    } else {
        // Lanes go in pairs: one xor then serves two of them, and the words of four blocks fit the registers.
        static_assert(lanes % 2 == 0);
        std::array<std::array<Pair, kBlockWords>, lanes / 2> pairs;
        unroll<lanes / 2>([&](auto p) {
            unroll<kBlockWords>(
                [&](auto i) { pairs[p][i] = pairOf(blocks[2 * p][i], blocks[2 * p + 1][i]); });
        });
        unroll<kRounds>([&](auto round) {
            const Pair roundKey = pairOf(roundKeys[round], roundKeys[round]);
            unroll<lanes / 2>([&](auto p) { advance(pairs[p], round, roundKey, mixPair); });
        });
        unroll<lanes / 2>([&](auto p) {
            unroll<kBlockWords>([&](auto i) {
                blocks[2 * p][kBlockWords - 1 - i] = lowOf(pairs[p][i]);
                blocks[2 * p + 1][kBlockWords - 1 - i] = highOf(pairs[p][i]);
            });
        });
    }
}

/// Passes whole blocks through `step`, `lanes` at a time and the last few singly. Each group is read before
/// it is written, so the output may be the input.
template <std::size_t lanes>
[[gnu::flatten, gnu::noinline]] void transformBlocks(ByteView input, BYTE* output, auto step)
{
    constexpr std::size_t groupSize = lanes * kSm4BlockSize;
    Wiped<Blocks<lanes>> blocks;
    for (; input.size() >= groupSize; input = input.subspan(groupSize), output += groupSize) {
        unroll<lanes>([&](auto lane) { load(blocks[lane], &input[lane * kSm4BlockSize]); });
        step(blocks);
        unroll<lanes>([&](auto lane) { store(blocks[lane], &output[lane * kSm4BlockSize]); });
    }
    if constexpr (lanes > 1)
        transformBlocks<1>(input, output, step);
}

void SM4_EcbBlock(const RoundKeys& roundKeys, ByteView input, BYTE* output)
{
    transformBlocks<kLanes>(input, output, [&](auto& blocks) { SM4_CryptBlock(roundKeys, blocks); });
}

/// Advances `chain`. Encryption needs each block's result for the next, so it has only one lane.
void SM4_CbcBlocks(const RoundKeys& roundKeys, DWORD direction, Block& chain, ByteView input, BYTE* output)
{
    const auto encrypt = [&](Blocks<1>& blocks) {
        xorInto(blocks[0], chain);
        SM4_CryptBlock(roundKeys, blocks);
        chain = blocks[0];
    };
    const auto decrypt = [&]<std::size_t lanes>(Blocks<lanes>& blocks) {
        const Blocks<lanes> ciphertext = blocks;
        SM4_CryptBlock(roundKeys, blocks);
        unroll<lanes>([&](auto lane) { xorInto(blocks[lane], std::exchange(chain, ciphertext[lane])); });
    };

    if (direction == ENCRYPT_MODE)
        transformBlocks<1>(input, output, encrypt);
    else
        transformBlocks<kLanes>(input, output, decrypt);
}

bool isValidRequest(ByteView key, ByteView input, DWORD direction, const BYTE* output)
{
    if (!key.data() || !input.data() || !output)
        return false;
    if (key.size() != kKeySize || input.empty() || input.size() > kMaxInputSize)
        return false;
    return direction == ENCRYPT_MODE || (direction == DECRYPT_MODE && input.size() % kSm4BlockSize == 0);
}

/// Runs a mode over the whole blocks, then over a partial last one completed with `filler`. Returns the
/// number of bytes written.
DWORD runMode(ByteView key, ByteView input, DWORD direction, BYTE filler, BYTE* output, auto mode)
{
    Wiped<RoundKeys> roundKeys;
    if (direction == ENCRYPT_MODE)
        SM4_SetEncKey(roundKeys, key);
    else
        SM4_SetDecKey(roundKeys, key);

    const ByteView partial = input.last(input.size() % kSm4BlockSize);
    DWORD written = lengthOf(input) - lengthOf(partial);
    mode(roundKeys, input.first(written), output);
    if (!partial.empty()) {
        Secret<kSm4BlockSize> last;
        last.fill(filler);
        std::copy(partial.begin(), partial.end(), last.begin());
        mode(roundKeys, last, output + written);
        written += lengthOf(last);
    }
    wipeSpills();
    return written;
}

}  // namespace

DWORD QK_SoftSM4EcbCrypt(ByteView key, ByteView input, DWORD direction, BYTE* output,
                         DWORD& outputLength) noexcept
{
    if (!isValidRequest(key, input, direction, output))
        return ERROR_INVALID_PARAMETER;

    outputLength = runMode(key, input, direction, 0, output, SM4_EcbBlock);
    return ERROR_SUCCESS;
}

DWORD QK_SoftSM4CbcCrypt(ByteView key, std::span<const BYTE, kSm4BlockSize> iv, ByteView input,
                         DWORD direction, BYTE* output, DWORD& outputLength) noexcept
{
    if (!iv.data() || !isValidRequest(key, input, direction, output))
        return ERROR_INVALID_PARAMETER;

    Wiped<Block> chain;
    load(chain, iv.data());
    const auto cbc = [&](const RoundKeys& roundKeys, ByteView from, BYTE* to) {
        SM4_CbcBlocks(roundKeys, direction, chain, from, to);
    };
    const auto missing = static_cast<BYTE>(kSm4BlockSize - input.size() % kSm4BlockSize);
    outputLength = runMode(key, input, direction, missing, output, cbc);
    return ERROR_SUCCESS;
}

}  // namespace qk
