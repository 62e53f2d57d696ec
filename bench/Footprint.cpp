// What the library costs its host, and that long use adds nothing. This program is not linked with the
// library or with libcrypto, so the figures cover both, and the simulator too.

#include "platform/Module.h"

#include <qk/qk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Reads the process's resident memory, open descriptors and mappings before the library is loaded
// and again at points in long use, then judges the differences. Each flatness test does a small
// part of its work, takes a reading, does the rest and takes another, so that one-time costs fall
// before the first reading. Library functions are looked up through g_library, which main fills
// only after the bare reading. A call with an unexpected result ends the program.
qk::platform::Module g_library;

void check(DWORD result, const char* function)
{
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s: 0x%08X\n", function, result);
        std::exit(1);
    }
}

// decltype does not evaluate its operand, so the header's declaration gives the type and leaves
// the linker nothing to resolve; the same word as text is the name to look up.
#define CALL(function, ...) check(g_library.find<decltype(function)>(#function)(__VA_ARGS__), #function)

struct Usage {
    long residentKiB = 0;
    long descriptors = 0;
    long mappings = 0;
};

Usage report(const char* moment)
{
    Usage usage;
    std::ifstream summary{"/proc/self/smaps_rollup"};
    for (std::string word; summary >> word && word != "Rss:";) {
    }
    summary >> usage.residentKiB;
    // The open summary stream and the iterator's own descriptor are counted too, but in every
    // reading alike, so they cancel out in a comparison.
    usage.descriptors = std::distance(std::filesystem::directory_iterator{"/proc/self/fd"}, {});
    std::ifstream maps{"/proc/self/maps"};
    for (std::string line; std::getline(maps, line);)
        ++usage.mappings;

    std::printf("%-34s %6ld KiB %3ld descriptors %4ld mappings\n", moment, usage.residentKiB,
                usage.descriptors, usage.mappings);
    return usage;
}

bool judge(const char* target, bool isMet)
{
    std::printf("%s: %s\n", target, isMet ? "met" : "MISSED");
    return isMet;
}

bool isFlat(const Usage& before, const Usage& after)
{
    // Memory may shrink freely or grow by this much, while the other two figures may not change at
    // all. Over 99,000 rounds, a leak of 2 resident bytes a round would add 193 KiB and fail.
    constexpr long kNoiseKiB = 128;
    return after.residentKiB <= before.residentKiB + kNoiseKiB && after.descriptors == before.descriptors &&
           after.mappings == before.mappings;
}

void prepareToken(const char* reader)
{
    HANDLE card = nullptr;
    DWORD triesLeft = 0;
    CALL(QKConnectDev, reader, &card);
    CALL(QKFormat, card, {"bench", "officer", 5, "user", 5, 0});
    CALL(QKVerifyUserPin, card, "user", &triesLeft);
    CALL(QKCreateContainer, card, "bench");
    CALL(QKGenRSA, card, "bench", AT_SIGNATURE);
    CALL(QKDisconnectDev, card);
}

void connectSignAndDisconnect(const char* reader, long rounds)
{
    for (long round = 0; round < rounds; ++round) {
        BYTE block[128] = {};
        DWORD length = sizeof block;
        HANDLE card = nullptr;
        CALL(QKConnectDev, reader, &card);
        CALL(QKRSASign, card, "bench", AT_SIGNATURE, RSA_PKCS1_PADDING, block, 51, block, &length);
        CALL(QKDisconnectDev, card);
    }
}

bool streamsInFlatMemory()
{
    const BYTE key[16] = {};
    std::vector<BYTE> buffer((1 << 20) + 16);
    // SM4 runs in software, where the card handle must only be non-null, so any address will do.
    HANDLE anyCard = &buffer;
    HANDLE stream = nullptr;
    const auto feed = [&](int mebibytes) {
        for (int i = 0; i < mebibytes; ++i) {
            DWORD length = buffer.size();
            CALL(QKSymUpdate, anyCard, stream, buffer.data(), 1 << 20, buffer.data(), &length);
        }
    };

    CALL(QKSymInit, anyCard, QK_ALG_SM4_CBC, key, 128, nullptr, 0, nullptr, 0, CBC_MODE, ENCRYPT_MODE,
         &stream);
    feed(1);
    const Usage early = report("after 1 MiB through SM4");
    feed(255);
    // Both readings are taken while the stream is open, before QKSymFinal frees it, so they
    // compare like with like.
    const Usage late = report("after 256 MiB through SM4");
    DWORD length = buffer.size();
    CALL(QKSymFinal, anyCard, stream, buffer.data(), &length);
    return isFlat(early, late);
}

/// Decryption streams whose last block has bad padding, as a peer's ciphertext may at will.
bool refusedStreamsInFlatMemory()
{
    const BYTE key[16] = {};
    // As plaintext, a last byte of 0xFF claims 255 bytes of padding where SM4 accepts at most 16.
    // Encrypted under the same key, this block therefore makes QKSymFinal refuse.
    std::vector<BYTE> lastBlock(16, 0xFF);
    DWORD length = lastBlock.size();
    CALL(QKSoftSM4Ecb, key, sizeof key, lastBlock.data(), length, ENCRYPT_MODE, lastBlock.data(), &length);

    HANDLE anyCard = &lastBlock;
    const auto refuse = [&](int streams) {
        for (int i = 0; i < streams; ++i) {
            HANDLE stream = nullptr;
            BYTE output[32];
            DWORD outputLength = sizeof output;
            CALL(QKSymInit, anyCard, QK_ALG_SM4_ECB, key, 128, nullptr, 0, nullptr, 0, ECB_MODE, DECRYPT_MODE,
                 &stream);
            CALL(QKSymUpdate, anyCard, stream, lastBlock.data(), length, output, &outputLength);
            outputLength = sizeof output;
            // CALL would not do, since here success is the error. The refusal itself must free the
            // context: if it did not, 19,000 of them would pile up between the two readings.
            const DWORD result =
                g_library.find<decltype(QKSymFinal)>("QKSymFinal")(anyCard, stream, output, &outputLength);
            if (result != ERROR_INVALID_PARAMETER) {
                std::fprintf(stderr, "QKSymFinal: 0x%08X where the padding is bad\n", result);
                std::exit(1);
            }
        }
    };

    refuse(1000);
    const Usage early = report("after 1,000 refused decryptions");
    refuse(19000);
    const Usage late = report("after 20,000 refused decryptions");
    return isFlat(early, late);
}

}  // namespace

int main(int argc, char** argv)
{
    const Usage bare = report("without the library");
    g_library = qk::platform::Module{argc > 1 ? argv[1] : ""};
    if (!g_library) {
        std::fprintf(stderr, "usage: footprint LIBRARY\n");
        return 2;
    }

    char reader[1024] = {};
    DWORD length = sizeof reader;
    DWORD count = 0;
    CALL(QKListReaders, reader, &length, &count);
    prepareToken(reader);
    connectSignAndDisconnect(reader, 1000);
    const Usage early = report("after 1,000 rounds");
    connectSignAndDisconnect(reader, 99000);
    // Taken before the stream tests, so that their buffers do not count towards the 16 MiB.
    const Usage late = report("after 100,000 rounds");
    const bool isStreamFlat = streamsInFlatMemory();
    const bool areRefusalsFlat = refusedStreamsInFlatMemory();

    // Each judgement is made and printed whatever the others gave; the exit status counts the
    // misses.
    int missed = 0;
    missed += !judge("less than 16 MiB added", late.residentKiB - bare.residentKiB < 16 * 1024);
    missed += !judge("flat over the rounds", isFlat(early, late));
    missed += !judge("flat over the stream", isStreamFlat);
    missed += !judge("flat over refused decryptions", areRefusalsFlat);
    return missed;
}
