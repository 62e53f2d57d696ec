// Processes and threads on one token.

#include "support/Process.h"
#include "support/RsaKey.h"
#include "support/TokenFixture.h"

#include <cstring>
#include <deque>
#include <thread>

namespace qk::test {
namespace {

constexpr DWORD kProcesses = 4;
constexpr DWORD kThreads = 4;
constexpr DWORD kRounds = 4;  ///< of each thread, before the kill and again after it

/// Too small for the read cache, which would hide what other processes write.
constexpr DWORD kCounterFile = 0x0100;
constexpr DWORD kCachedFileSize = 300;
constexpr const char* kContainers[] = {"even", "odd"};

// The two containers hold different keys, so a signature made with the wrong container's key does
// not yield the message in `expectRightSignature`.
RsaKey keyOf(DWORD container)
{
    return container == 0 ? RsaKey::sample(1024) : RsaKey::sample(1024).withExponent(17);
}

// Returns once every thread has ended, because the vector's destructor joins them. Work may
// therefore refer to the caller's local variables.
void inThreads(const std::function<void(DWORD thread)>& work)
{
    std::vector<std::jthread> threads;
    for (DWORD thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(work, thread);
}

void createFile(HANDLE hCard, DWORD index, const Bytes& content)
{
    EXPECT_EQ(QKCreateFile(hCard, {index, 0, 0, 0, lengthOf(content), {}}), 0U);
    EXPECT_EQ(QKWriteFile(hCard, index, 0, content.data(), lengthOf(content)), 0U);
}

Bytes contentOf(HANDLE hCard, DWORD index, DWORD length)
{
    // The buffer keeps its full size whatever length the read reports, so bytes that were not
    // delivered stay zero and show up when contents are compared.
    Bytes content(length);
    EXPECT_EQ(QKReadFile(hCard, index, 0, content.data(), &length), 0U);
    return content;
}

void expectRightSignature(HANDLE hCard, DWORD container, const Bytes& message)
{
    const RsaKey key = keyOf(container);
    Bytes signature(key.size());
    DWORD length = lengthOf(signature);
    EXPECT_EQ(QKRSASign(hCard, kContainers[container], AT_SIGNATURE, RSA_PKCS1_PADDING, message.data(),
                        lengthOf(message), signature.data(), &length),
              0U);
    EXPECT_EQ(key.recover(RSA_PKCS1_PADDING, signature), message);
}

/// Each round signs, makes and deletes a file of the worker's own, and counts itself on the token.
void workRounds(DWORD worker)
{
    // Each thread has a token object of its own, and with it the handle for its transactions.
    const Token token = Token::present();
    HANDLE hCard = token.hCard();
    for (DWORD round = 0; round < kRounds; ++round) {
        // Differs for every worker and round: worker 5 in round 2 has 22, and the highest, worker
        // 15 in round 3, has 63. A signature or file mixed up with another worker's is thus
        // noticed.
        const BYTE mark = static_cast<BYTE>(worker * kRounds + round);
        // The transaction must span the whole round. Without it two workers could both read 7 from
        // the counter and both write 8, and one round would be lost.
        ASSERT_EQ(QKBeginTransaction(hCard), 0U);
        expectRightSignature(hCard, worker % 2, pattern(32, mark));

        // Workers 0 to 15 use files 0x0101 to 0x0110, next to the counter. Each is deleted in the
        // same round, so that the next can create it again.
        const DWORD ownFile = kCounterFile + 1 + worker;
        createFile(hCard, ownFile, pattern(kCachedFileSize, mark));
        EXPECT_EQ(contentOf(hCard, ownFile, kCachedFileSize), pattern(kCachedFileSize, mark));
        EXPECT_EQ(QKDeleteFile(hCard, ownFile), 0U);

        const BYTE count = contentOf(hCard, kCounterFile, 1)[0] + 1;
        EXPECT_EQ(QKWriteFile(hCard, kCounterFile, 0, &count, 1), 0U);
        EXPECT_EQ(QKEndTransaction(hCard), 0U);
    }
}

/// Works whenever it is told to; or stalls, inside a transaction and about to sign.
const Role kWorker{"worker", [](const Arguments& arguments) {
                       // Numbers the workers across processes: process 1 runs workers 4 to 7.
                       const DWORD firstWorker = std::stoul(arguments[0]) * kThreads;
                       for (std::string order; (order = hearParent()) != "end";) {
                           if (order == "stall") {
                               // The hook runs in the thread that is about to sign, which is
                               // inside its transaction. Waiting there for a word that never comes
                               // keeps the transaction open until the process is killed.
                               simulator().beforeExchange([](sim::View apdu) {
                                   if (toHex(apdu).starts_with("80C6")) {
                                       tellParent("stalled");
                                       hearParent();
                                   }
                               });
                           } else {
                               // Told before the threads start, so the parent knows that the order
                               // has arrived, not how far the work has come.
                               tellParent("working");
                           }
                           inThreads([&](DWORD thread) { workRounds(firstWorker + thread); });
                           tellParent(testing::Test::HasFailure() ? "failed" : "done");
                       }
                       return 0;
                   }};

class Sharing : public TokenFixture {
protected:
    Sharing()
    {
        formatAndLogIn();
        for (const DWORD container : {0, 1}) {
            EXPECT_EQ(QKCreateContainer(hCard(), kContainers[container]), 0U);
            EXPECT_EQ(QKImportRSAEx(hCard(), kContainers[container], AT_SIGNATURE, keyOf(container).record()),
                      0U);
        }
    }
};

TEST_F(Sharing, ProcessesTakeTurnsAndOutliveOneThatIsKilled)
{
    createFile(hCard(), kCounterFile, {0});
    // A deque leaves its elements where they are as it grows, and can give up the first one.
    std::deque<ChildProcess> workers;
    for (DWORD process = 0; process < kProcesses; ++process)
        workers.emplace_back(kWorker, Arguments{std::to_string(process)});
    const auto expectFromAll = [&](const char* line) {
        for (ChildProcess& worker : workers)
            EXPECT_EQ(worker.hear(), line);
    };
    const auto tellAll = [&](const char* line) {
        for (ChildProcess& worker : workers)
            worker.tell(line);
    };

    tellAll("work");
    expectFromAll("working");
    expectFromAll("done");

    // The first worker process stops at its first signature, before it has made a file or touched
    // the counter, and so adds nothing to the final count.
    workers.front().tell("stall");
    ASSERT_EQ(workers.front().hear(), "stalled");
    // These get their orders while the stalled process still holds its transaction. They can
    // finish only if its death gives the token back.
    for (DWORD process = 1; process < kProcesses; ++process) {
        workers[process].tell("work");
        EXPECT_EQ(workers[process].hear(), "working");
    }
    workers.front().kill();
    // Dropped from the list, so that the loops below neither wait for it nor expect an exit code
    // of 0 from it.
    workers.pop_front();
    expectFromAll("done");

    tellAll("end");
    for (ChildProcess& worker : workers)
        EXPECT_EQ(worker.wait(), 0);
    // Four processes work in the first pass and three in the second: 7 * 4 * 4 = 112 rounds, which
    // fits the counter's one byte.
    EXPECT_EQ(contentOf(hCard(), kCounterFile, 1)[0], (2 * kProcesses - 1) * kThreads * kRounds);
}

TEST_F(Sharing, ThreadsSeeWholeContainerImagesWithoutATransaction)
{
    inThreads([](DWORD thread) {
        const Token token = Token::present();
        for (int round = 0; round < 20; ++round) {
            if (thread == 0) {
                QKBeginTransaction(token.hCard());
                // Even rounds create the container and odd ones delete it, so the number
                // alternates between three and the two that the fixture made.
                EXPECT_EQ((round % 2 == 0 ? QKCreateContainer : QKDelContainer)(token.hCard(), "third"), 0U);
                QKEndTransaction(token.hCard());
            }
            // A change empties the image before it changes the card, and a read that finds it so reads the
            // card, in several commands: without a transaction they may meet the next change, and fail.
            DWORD count = 0;
            const DWORD result = QKGetContainerNum(token.hCard(), &count);
            EXPECT_THAT(result,
                        testing::AnyOf(0U, QK_ERR_FILE_NOT_FOUND, QK_ERR_READ_FILE, QK_ERR_DATA_CORRUPT));
            // A read may fail, but one that succeeds must give a count from before or after a
            // change, not something in between.
            if (result == 0) {
                EXPECT_THAT(count, testing::AnyOf(2U, 3U));
            }
        }
    });
}

TEST_F(Sharing, ThreadsSeeWholeCachedPinsWithoutATransaction)
{
    const std::string serial = toHex(card().profile.serial);
    inThreads([&](DWORD thread) {
        for (int round = 0; round < 200; ++round) {
            CachedPinRecord record{};
            // `copy` writes no terminating zero; the zeroed record supplies it, here and after the
            // 64 letters below.
            serial.copy(record.szDevSerial, serial.size());
            std::memset(record.szDevPin, 'a' + static_cast<int>(thread), 64);
            EXPECT_EQ(QKWriteCachedPin(&record, sizeof record), 0U);
            EXPECT_EQ(QKReadCachedPin(&record, sizeof record), 0U);
            // All threads write under the same serial number, so the PIN read may be another
            // thread's. It must still be one letter 64 times: a mixture would mean that a read met
            // a half-finished write.
            EXPECT_EQ(record.szDevPin, std::string(64, record.szDevPin[0]));
        }
    });
}

TEST_F(Sharing, ThreadsUseTheFileCacheAndSoftwareWithoutATransaction)
{
    const Bytes content = pattern(kCachedFileSize);
    createFile(hCard(), kCounterFile, content);
    // The result is dropped: this read gives the cache a chance to hold the file before the
    // threads start.
    contentOf(hCard(), kCounterFile, kCachedFileSize);
    Token other{{}, 1};
    other.format();

    const auto computeAll = [&] {
        // The DES call takes no length, so there are four results but three lengths, and
        // `lengths[2]` belongs to `results[3]`. All are set anew on each call, which lets threads
        // share the lambda.
        Bytes results[4] = {Bytes(32), Bytes(256), Bytes(256), Bytes(128)};
        DWORD lengths[] = {32, 256, 128};
        const BYTE* data = content.data();
        EXPECT_EQ(QKHashData(QK_HASH_SM3, data, 256, results[0].data(), &lengths[0]), 0U);
        EXPECT_EQ(QKSoftSM4Ecb(data, 16, data, 256, ENCRYPT_MODE, results[1].data(), &lengths[1]), 0U);
        EXPECT_EQ(QKDESEcb(data, 16, ENCRYPT_MODE, data, 256, results[2].data()), 0U);
        EXPECT_EQ(QKRSASignSoft(keyOf(0).record().mn_RSA_pri_st, RSA_PKCS1_PADDING, data, 32,
                                results[3].data(), &lengths[2]),
                  0U);
        return join({results[0], results[1], results[2], results[3]});
    };
    // Computed before any other thread runs, as the reference. The results can be compared because
    // hashing, ECB and signatures with PKCS #1 v1.5 padding give the same output each time.
    const Bytes expected = computeAll();

    inThreads([&](DWORD thread) {
        for (DWORD round = 0; round < 20; ++round) {
            // The other token's files come and go in the same cache.
            if (thread == 0) {
                // The same file number as on the first token but other content, so an entry served
                // for the wrong token would fail one of the comparisons.
                createFile(other.hCard(), kCounterFile, pattern(kCachedFileSize, 1));
                EXPECT_EQ(contentOf(other.hCard(), kCounterFile, kCachedFileSize),
                          pattern(kCachedFileSize, 1));
                EXPECT_EQ(QKDeleteFile(other.hCard(), kCounterFile), 0U);
            }
            EXPECT_EQ(contentOf(hCard(), kCounterFile, kCachedFileSize), content);
            EXPECT_EQ(computeAll(), expected);
        }
    });
}

}  // namespace
}  // namespace qk::test
