// Reading and writing a container's certificates.
#include "api/certificates/Samples.h"
#include "platform/SharedSection.h"

#ifndef _WIN32
#include <sys/mman.h>

#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <fstream>
#endif

namespace qk::test {
namespace {

using testing::ElementsAre;

constexpr const char* kSelectDF = "00A40000026F04";

/// Tells the exchange certificate of "box" each time it is asked.
const Role kCertificateReader{"certificate-reader", [](const Arguments&) {
                                  const Token token = Token::present();
                                  while (!hearParent().empty())
                                      tellParent(toHex(certificateOn(token, "box", AT_KEYEXCHANGE)));
                                  return 0;
                              }};

using OnToken = CertificateToken;

TEST_F(OnToken, CertificatesOfAnySizeComeBackWholeInEveryProcess)
{
    const Bytes neighbour = pattern(3071, 0x80);
    write("box", AT_SIGNATURE, neighbour);
    ChildProcess peer{kCertificateReader};

    // Each large one follows one that left a copy in the image.
    for (const std::size_t size : {3071, 10240, 1, 3072}) {
        SCOPED_TRACE(size);
        const Bytes certificate = pattern(size, static_cast<BYTE>(size / 100));
        write("box", AT_KEYEXCHANGE, certificate);
        EXPECT_EQ(contentOf(kContainerDF, 0x7F80), certificate);
        EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), certificate);
        peer.tell("read");
        EXPECT_EQ(peer.hear(), toHex(certificate));
        EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), neighbour);
    }
    EXPECT_EQ(ask(QKGetContainerParam, hCard(), "box"), Number(0, QK_CON_EXCH_CERT | QK_CON_SIGN_CERT));
}

TEST_F(OnToken, WhatAnotherProcessHasReadComesFromTheImage)
{
    const Bytes certificate = pattern(3071);
    write("box", AT_KEYEXCHANGE, certificate);
    ChildProcess peer{kCertificateReader};
    peer.tell("read");  // its first call rebuilds the image, without copies
    peer.hear();

    recordApdus();
    EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), certificate);
    EXPECT_THAT(apdus(), ElementsAre(kSelectDF));
}

TEST_F(OnToken, ACopyThatClaimsMoreThanItsRoomIsNotBelieved)
{
    const Bytes certificate = pattern(10240);
    write("box", AT_KEYEXCHANGE, certificate);
    auto section = platform::SharedSection::open("con_info_" + toHex(card().profile.serial));
    const std::span<BYTE> image = section.map(platform::SharedSection::Access::write);
    ASSERT_FALSE(image.empty());

    BYTE& isPresent = image[40 + 89];
    EXPECT_EQ(isPresent, 0);
    isPresent = 1;
    EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), certificate);
}

TEST_F(OnToken, ARefusedWriteKeepsTheOldCertificate)
{
    const Bytes old = pattern(300);
    write("box", AT_SIGNATURE, old);
    logOut();
    const auto files = card().directories;

    const Bytes other(500);
    EXPECT_NE(QKWriteCert(hCard(), "box", AT_SIGNATURE, other.data(), 500), 0U);
    EXPECT_EQ(card().directories, files);
    EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), old);
}

TEST_F(OnToken, AWriteThatFailsAfterTheDeletionLeavesNoCopyOfTheOldCertificate)
{
    write("box", AT_SIGNATURE, pattern(300));
    Bytes record = contentOf(kContainerDF, 0x7F20);
    loseExchangeAfter("00D6 0000 1B");  // the creation behind the deletion and the record's write

    const Bytes other = pattern(500, 0x40);
    EXPECT_EQ(QKWriteCert(hCard(), "box", AT_SIGNATURE, other.data(), 500), sim::kErrLost);
    EXPECT_FALSE(has(kContainerDF, 0x7F50));
    std::fill_n(record.begin() + 16, 4, 0);  // the signature certificate's length
    EXPECT_EQ(contentOf(kContainerDF, 0x7F20), record);
    DWORD length = 300;
    Bytes certificate(length);
    EXPECT_EQ(QKReadCert(hCard(), "box", AT_SIGNATURE, certificate.data(), &length), QK_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(length, 0U);
}

TEST_F(OnToken, AReadLeavesWhatAnotherCallerChangedMeanwhile)
{
    const auto selectsTheCertificate = [](sim::View apdu) {
        return toHex(apdu).starts_with(toHex(fromHex("00A4 0200 02 7F50")));
    };
    // The chunk that reads up to byte 300, after which only the copy remains to be made.
    const auto readsTheLastChunk = [](sim::View apdu) {
        return apdu.size() == 5 && apdu[1] == 0xB0 &&
               (apdu[2] << 8 | apdu[3]) + (apdu[4] ? apdu[4] : 256) == 300;
    };
    const Bytes longer = pattern(500, 0x40);
    const Bytes sameLength = pattern(300, 0x60);
    const struct {
        const char* what;
        std::function<bool(sim::View)> isTime;
        std::function<void(const Token&)> change;
        std::function<void()> expect;
    } cases[] = {
        {"a new container", selectsTheCertificate,
         [](const Token& peer) { EXPECT_EQ(QKCreateContainer(peer.hCard(), "new"), 0U); },
         [&] { EXPECT_EQ(ask(QKGetContainerParam, hCard(), "new"), Number(0, 0)); }},
        {"a new certificate", selectsTheCertificate,
         [&](const Token& peer) {
             EXPECT_EQ(QKWriteCert(peer.hCard(), "box", AT_SIGNATURE, longer.data(), lengthOf(longer)), 0U);
         },
         [&] { EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), longer); }},
        {"a new certificate of the same length, once the read has begun", readsTheLastChunk,
         [&](const Token& peer) {
             EXPECT_EQ(
                 QKWriteCert(peer.hCard(), "box", AT_SIGNATURE, sameLength.data(), lengthOf(sameLength)), 0U);
             // The card keeps one selection for both, so this read ends in the new certificate.
             EXPECT_EQ(ZOR_SelEF(peer.hDev(), 0x7F50), 0U);
         },
         [&] { EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), sameLength); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QKDelContainer(hCard(), "new");
        write("box", AT_SIGNATURE, pattern(300));
        replug();  // the image that is rebuilt has no copy, so the read goes to the card
        logIn();

        const Token peer = Token::present();
        bool isDue = true;
        simulator().beforeExchange([&](sim::View apdu) {
            if (isDue && c.isTime(apdu)) {
                isDue = false;
                c.change(peer);
            }
        });
        Bytes certificate(300);
        DWORD length = 300;
        EXPECT_EQ(QKReadCert(hCard(), "box", AT_SIGNATURE, certificate.data(), &length), 0U);
        EXPECT_FALSE(isDue);
        simulator().leaveExchangesAlone();
        c.expect();
    }
}

/// Trusts the image from its first container call on, then tells the exchange certificate of "box" each time
/// it is asked.
const Role kCertificateWatcher{"certificate-watcher", [](const Arguments&) {
                                   const Token token = Token::present();
                                   DWORD count = 0;
                                   tellParent(std::to_string(QKGetContainerNum(token.hCard(), &count)));
                                   while (!hearParent().empty())
                                       tellParent(toHex(certificateOn(token, "box", AT_KEYEXCHANGE)));
                                   return 0;
                               }};

TEST_F(OnToken, AFailureOnceACertificateIsDeletedLeavesNoProcessTheOldOne)
{
    const Bytes old = pattern(300);
    const Bytes other = pattern(500, 0x40);
    const auto removeItem = [&](const Token& caller) {
        loseExchangeAfter("00A4 0200 02 7F20");  // the record's write, behind the deletions
        EXPECT_EQ(QKDelContainerItem(caller.hCard(), "box", AT_KEYEXCHANGE), sim::kErrLost);
    };
    const auto writeAnother = [&](const Token& caller) {
        loseExchangeAfter("00D6 0000 1B");  // the creation behind the deletion and the record's write
        EXPECT_EQ(QKWriteCert(caller.hCard(), "box", AT_KEYEXCHANGE, other.data(), lengthOf(other)),
                  sim::kErrLost);
    };
    // The chunk that reads up to byte 300, after which only the copy remains to be made.
    const auto readsTheLastChunk = [](sim::View apdu) {
        return apdu.size() == 5 && apdu[1] == 0xB0 &&
               (apdu[2] << 8 | apdu[3]) + (apdu[4] ? apdu[4] : 256) == 300;
    };
    // All but its end as the old one, put in its place with the card's own commands, which leave the image as
    // it is: only the check on the card after the copy can find it.
    Bytes sameFront = old;
    std::fill(sameFront.begin() + 200, sameFront.end(), 0x77);
    const auto writeTheSameFront = [&](const Token& caller) {
        EXPECT_EQ(ZOR_DelEF(caller.hDev(), 0x7F80), 0U);
        EXPECT_EQ(ZOR_CreateEF(caller.hDev(), 0x7F80, QK_EFTYPE_BINARY, 0x0F1F, 300), 0U);
        DWORD length = lengthOf(sameFront);
        EXPECT_EQ(ZOR_WriteEF(caller.hDev(), 0, sameFront.data(), &length), 0U);
    };
    const auto rebuildTheImage = [](const Token& caller) {
        DWORD count = 0;
        EXPECT_EQ(QKGetContainerNum(caller.hCard(), &count), 0U);
    };
    const struct {
        const char* what;
        std::function<void(const Token&)> fail;
        bool whileAReadIsUnderWay;
        /// The length in the card's record afterwards: a write gives it there only once the EF is whole.
        DWORD lengthLeft = 300;
        std::function<void(const Token&)> thenBeforeTheCopy = [](const Token&) {};
        Bytes left{};  ///< the certificate that the card holds afterwards, if any
    } cases[] = {
        {"a removal", removeItem, false},
        {"a removal while another handle reads it", removeItem, true},
        {"a write while another handle reads it", writeAnother, true, 0},
        {"a removal while another handle reads it, and a rebuilt image", removeItem, true, 300,
         rebuildTheImage},
        {"a write while another handle reads it, and a rebuilt image", writeAnother, true, 0,
         rebuildTheImage},
        {"one with the same front, put in its place with the card's commands while another handle reads it",
         writeTheSameFront, true, 300, rebuildTheImage, sameFront},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", AT_KEYEXCHANGE, old);
        if (c.whileAReadIsUnderWay) {
            replug();  // the image that is rebuilt has no copy, so the read goes to the card
            logIn();
        }
        const Token peer = Token::present();
        ChildProcess watcher{kCertificateWatcher};
        ASSERT_EQ(watcher.hear(), "0");
        if (c.whileAReadIsUnderWay) {
            bool isDue = true;
            simulator().afterExchange([&](sim::View apdu) {
                if (isDue && readsTheLastChunk(apdu)) {
                    isDue = false;
                    c.fail(peer);
                    c.thenBeforeTheCopy(peer);
                }
            });
            EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE),
                      old);  // it had all of it before the deletion
            EXPECT_FALSE(isDue);
            simulator().leaveExchangesAlone();
        } else {
            ASSERT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), old);
            c.fail(*this);
            simulator().leaveExchangesAlone();
        }

        ASSERT_EQ(contentOf(kContainerDF, 0x7F80), c.left);
        DWORD length = 300;
        Bytes certificate(length);
        EXPECT_EQ(QKReadCert(peer.hCard(), "box", AT_KEYEXCHANGE, certificate.data(), &length),
                  c.left.empty() ? QK_ERR_FILE_NOT_FOUND : 0U);
        EXPECT_EQ(length, c.lengthLeft);
        if (!c.left.empty()) {
            EXPECT_EQ(certificate, c.left);
        }
        watcher.tell("read");
        EXPECT_EQ(watcher.hear(), toHex(c.left));
        QKDelContainer(hCard(), "box");
    }
}

/// Reads the exchange certificate of "box" when told to: it stops once it has read it from the card, and for
/// good where it would ask the card again whether it still holds it.
const Role kPausingReader{"pausing-reader", [](const Arguments&) {
                              const Token token = Token::present();
                              DWORD count = 0;
                              tellParent(std::to_string(QKGetContainerNum(token.hCard(), &count)));
                              hearParent();
                              bool hasRead = false;
                              simulator().afterExchange([&](sim::View apdu) {
                                  if (!hasRead && apdu.size() == 5 && apdu[1] == 0xB0 &&
                                      (apdu[2] << 8 | apdu[3]) + (apdu[4] ? apdu[4] : 256) == 300) {
                                      hasRead = true;
                                      tellParent("read");
                                      hearParent();
                                  }
                              });
                              simulator().beforeExchange([&](sim::View apdu) {
                                  if (hasRead && toHex(apdu) == toHex(fromHex("00A4 0200 02 7F80"))) {
                                      tellParent("checking");
                                      hearParent();  // until it is killed
                                  }
                              });
                              tellParent(toHex(certificateOn(token, "box", AT_KEYEXCHANGE)));
                              return 0;
                          }};

TEST_F(OnToken, AReaderKilledAfterACertificateIsDeletedLeavesNoCopyOfIt)
{
    write("box", AT_KEYEXCHANGE, pattern(300));
    replug();  // the image that is rebuilt has no copy, so the read goes to the card
    logIn();
    ChildProcess reader{kPausingReader};
    ASSERT_EQ(reader.hear(), "0");
    DWORD count = 0;
    ASSERT_EQ(QKGetContainerNum(hCard(), &count), 0U);
    reader.tell("go");
    ASSERT_EQ(reader.hear(), "read");

    loseExchangeAfter("00A4 0200 02 7F20");  // the record's write, behind the deletions
    EXPECT_EQ(QKDelContainerItem(hCard(), "box", AT_KEYEXCHANGE), sim::kErrLost);
    simulator().leaveExchangesAlone();
    ASSERT_EQ(QKGetContainerNum(hCard(), &count), 0U);  // an image rebuilt from the card
    reader.tell("go");
    if (reader.hear() == "checking")
        reader.kill();

    ASSERT_FALSE(has(kContainerDF, 0x7F80));
    EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), Bytes{});
}

/// From its first call on, a rebuild that stops twice: once it has taken what the section holds, before it
/// selects the directory, and once it has read the card.
const Role kPausingRebuilder{"pausing-rebuilder", [](const Arguments&) {
                                 const Token token = Token::present();
                                 int stage = 0;
                                 simulator().beforeExchange([&](sim::View apdu) {
                                     if (stage == 0 && toHex(apdu) == toHex(fromHex("00A4 0200 02 7F02"))) {
                                         stage = 1;
                                         tellParent("found");
                                         hearParent();
                                     }
                                 });
                                 simulator().afterExchange([&](sim::View apdu) {
                                     if (stage == 1 && toHex(apdu) == toHex(fromHex("00B0 0005 16"))) {
                                         stage = 2;
                                         tellParent("read");
                                         hearParent();
                                     }
                                 });
                                 DWORD count = 0;
                                 const DWORD result = QKGetContainerNum(token.hCard(), &count);
                                 tellParent(std::to_string(result) + " " + std::to_string(count));
                                 hearParent();
                                 return 0;
                             }};

TEST_F(OnToken, ARebuildLeavesTheImageOfAChangeThatEndedAsItFoundIt)
{
    const Bytes certificate = pattern(300);
    write("box", AT_SIGNATURE, certificate);
    ChildProcess rebuilder{kPausingRebuilder};
    ASSERT_EQ(rebuilder.hear(), "found");

    // The same certificate again: the image ends as it was, but the rebuild reads the record in between.
    bool isDue = true;
    simulator().afterExchange([&](sim::View apdu) {
        if (isDue && toHex(apdu).starts_with(toHex(fromHex("00D6 0000 1B")))) {  // the record, with no length
            isDue = false;
            rebuilder.tell("go");
            EXPECT_EQ(rebuilder.hear(), "read");
        }
    });
    ASSERT_EQ(QKWriteCert(hCard(), "box", AT_SIGNATURE, certificate.data(), lengthOf(certificate)), 0U);
    EXPECT_FALSE(isDue);
    simulator().leaveExchangesAlone();
    rebuilder.tell("go");
    EXPECT_EQ(rebuilder.hear(), "0 1");

    DWORD length = 0;
    EXPECT_EQ(QKReadCert(hCard(), "box", AT_SIGNATURE, nullptr, &length), 0U);
    EXPECT_EQ(length, 300U);
}

/// Expects QKReadCert to give one of the two as the exchange certificate of "box", or to fail.
void expectEitherOrNone(const Token& token, const Bytes& old, const Bytes& other)
{
    Bytes certificate(1000);
    DWORD length = lengthOf(certificate);
    const DWORD result = QKReadCert(token.hCard(), "box", AT_KEYEXCHANGE, certificate.data(), &length);
    certificate.resize(result == 0 ? length : 0);
    EXPECT_TRUE(certificate.empty() || certificate == old || certificate == other)
        << "result " << result << ": " << toHex(certificate);
}

TEST_F(OnToken, AWriteWhoseDeletionWasDoneUnseenLeavesNoCertificateOfZeros)
{
    const Bytes old = pattern(300);
    write("box", AT_KEYEXCHANGE, old);
    // The deletion's answer is lost, and then the record's write.
    int step = 0;
    simulator().beforeExchange([&](sim::View apdu) {
        const std::string command = toHex(apdu);
        if (step == 0 && command == toHex(fromHex(kSelectDF))) {
            step = 1;
            simulator().failExchange(1, sim::Fate::replyLost);
        } else if (step == 1 && command == toHex(fromHex("00A4 0200 02 7F20"))) {
            step = 2;
            simulator().failExchange(1, sim::Fate::commandLost);
        }
    });
    const Bytes other = pattern(500, 0x40);
    EXPECT_EQ(QKWriteCert(hCard(), "box", AT_KEYEXCHANGE, other.data(), lengthOf(other)), sim::kErrLost);
    simulator().leaveExchangesAlone();
    EXPECT_EQ(step, 2);

    expectEitherOrNone(*this, old, other);
}

#ifndef _WIN32
/// The views of a section whose pages from `from` to `to` this process made read-only, by their start.
struct CutViews {
    std::vector<std::uintptr_t> starts;
    std::size_t from = 0;
    std::size_t to = 0;

    void protect(int protection) const
    {
        for (const std::uintptr_t start : starts)
            mprotect(reinterpret_cast<void*>(start + from), to - from, protection);
    }
};

/// Makes this process's writes to a section's bytes from `from` to `to` fault, in every view of it, so that a
/// copy into it stops there as a kill could stop it. Both are multiples of the page size.
CutViews cutWritesShort(const std::string& sectionName, std::size_t from, std::size_t to)
{
    auto section = platform::SharedSection::open(sectionName);
    const auto own =
        reinterpret_cast<std::uintptr_t>(section.map(platform::SharedSection::Access::write).data());
    // Each line: start-end perms offset device inode path. All views of one segment have its inode.
    std::vector<std::pair<std::uintptr_t, unsigned long>> views;
    std::ifstream maps{"/proc/self/maps"};
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%*x %*s %*s %*s %lu", &start, &inode) == 2)
            views.emplace_back(start, inode);
    }
    CutViews cut{{}, from, to};
    const auto ownView = std::ranges::find(views, own, &decltype(views)::value_type::first);
    for (const auto& [start, inode] : views) {
        if (ownView != views.end() && inode == ownView->second)
            cut.starts.push_back(start);
    }
    cut.protect(PROT_READ);
    return cut;
}

/// What the fault of a paused copy gives back once the parent lets it go on; from `g_pausedAgainFrom` on, if
/// that lies inside it, only at a second pause.
CutViews g_paused;
std::size_t g_pausedAgainFrom = 0;

void pauseTheCopy(int)
{
    tellParent("paused");
    hearParent();
    CutViews resumed = g_paused;
    if (g_paused.from < g_pausedAgainFrom && g_pausedAgainFrom < g_paused.to)
        resumed.to = g_paused.from = g_pausedAgainFrom;
    resumed.protect(PROT_READ | PROT_WRITE);
}
#endif

/// Arguments: "read" or "write". Formats the token in reader 1, and so makes its section: only a process that
/// makes one keeps a view of it. When told to, it reads the signature certificate of "box", or writes
/// another, and is killed in that copy into the image once the copy has written the first page.
const Role kCutShort{"cut-short", [](const Arguments& arguments) {
                         Token token = Token::present(1);
                         token.formatAndLogIn();
                         tellParent("formatted");
                         hearParent();
#ifndef _WIN32
                         // The serial and what follows the image lie behind 0xC000.
                         cutWritesShort("con_info_" + toHex(token.card().profile.serial), 0x1000, 0xC000);
#endif
                         if (arguments.at(0) == "read") {
                             certificateOn(token, "box", AT_SIGNATURE);
                         } else {
                             const Bytes other = pattern(20);
                             QKWriteCert(token.hCard(), "box", AT_SIGNATURE, other.data(), lengthOf(other));
                         }
                         tellParent("not stopped");
                         return 0;
                     }};

TEST_F(OnToken, AnImageThatAKillCutShortIsNotTaken)
{
    if (kOnWindows)
        GTEST_SKIP() << "a test reaches the library's own view of a section only on Linux";
    // Its copy in slot 0 runs from byte 3202 across the end of the first page.
    const Bytes certificate = pattern(1000);
    constexpr std::size_t kSignatureCopy = 40 + 3161;

    for (const char* change : {"read", "write"}) {
        SCOPED_TRACE(change);
        Token second{{}, 1};
        ChildProcess child{kCutShort, {change}};
        ASSERT_EQ(child.hear(), "formatted");
        second.logIn();
        ASSERT_EQ(QKCreateContainer(second.hCard(), "box"), 0U);
        ASSERT_EQ(QKCreateContainer(second.hCard(), "case"), 0U);
        ASSERT_EQ(QKWriteCert(second.hCard(), "box", AT_SIGNATURE, certificate.data(), lengthOf(certificate)),
                  0U);

        // Held here, the section outlives the child; the image is left as a rebuild from the card leaves it.
        auto section = platform::SharedSection::open("con_info_" + toHex(second.card().profile.serial));
        const std::span<BYTE> image = section.map(platform::SharedSection::Access::write);
        ASSERT_FALSE(image.empty());
        std::fill_n(&image[kSignatureCopy], 1 + certificate.size(), 0);

        child.tell("go");
        ASSERT_EQ(child.hear(), "");
        DWORD count = 0;
        EXPECT_EQ(QKGetContainerNum(second.hCard(), &count), 0U);
        EXPECT_EQ(count, 2U);
        EXPECT_EQ(certificateOn(second, "box", AT_SIGNATURE), certificate);

        // What the kill left has ended, and the image is used again.
        second.recordApdus();
        EXPECT_EQ(certificateOn(second, "box", AT_SIGNATURE), certificate);
        EXPECT_THAT(second.apdus(), ElementsAre(kSelectDF));
    }
}

TEST_F(OnToken, AWriteWhoseDeletionsWentUnansweredLeavesNoCertificateOfZeros)
{
    const Bytes old = pattern(300);
    const Bytes other = pattern(500, 0x40);
    /// Each: the exchange behind which the next one ends so.
    using Losses = std::vector<std::pair<const char*, sim::Fate>>;
    // Both deletions are done, but neither answer comes back; then one more exchange ends so.
    const auto behindTheDeletions = [](const char* exchange, sim::Fate fate) {
        return Losses{
            {kSelectDF, sim::Fate::replyLost}, {"00E40200027F80", sim::Fate::replyLost}, {exchange, fate}};
    };
    const Losses cases[] = {
        behindTheDeletions("00E40200027F80", sim::Fate::replyLost),
        behindTheDeletions("00D600001B", sim::Fate::replyLost),        // the record without a length
        behindTheDeletions("00A40200027F20", sim::Fate::commandLost),  // the record's write
    };
    for (const Losses& losses : cases) {
        SCOPED_TRACE(losses.back().first);
        write("box", AT_KEYEXCHANGE, old);
        std::size_t due = 0;
        simulator().beforeExchange([&](sim::View apdu) {
            if (due < losses.size() && toHex(apdu).starts_with(losses[due].first))
                simulator().failExchange(1, losses[due++].second);
        });
        EXPECT_EQ(QKWriteCert(hCard(), "box", AT_KEYEXCHANGE, other.data(), lengthOf(other)), sim::kErrLost);
        simulator().leaveExchangesAlone();
        EXPECT_EQ(due, losses.size());

        expectEitherOrNone(*this, old, other);
    }
}

TEST_F(OnToken, AWriteWhoseDeletionsWentUnansweredLeavesNoCertificateOfZerosWhenAnotherDeletesTheOldOne)
{
    const Bytes old = pattern(300);
    const Bytes other = pattern(500, 0x40);
    write("box", AT_KEYEXCHANGE, old);
    // Neither deletion reaches the card, which then says that the EF is there. Another caller deletes it just
    // before the creation, which so succeeds; the exchange behind it is lost.
    const std::vector<const char*> beforeLosses{kSelectDF, "00E40200027F80"};
    std::size_t losses = 0;
    bool isCreated = false;
    simulator().beforeExchange([&](sim::View apdu) {
        const std::string command = toHex(apdu);
        if (losses < beforeLosses.size() && command == beforeLosses[losses]) {
            ++losses;
            simulator().failExchange(1, sim::Fate::commandLost);
        } else if (!isCreated && command.starts_with("80E00000087F80")) {
            isCreated = true;
            alter([](sim::Card& card) {
                std::erase_if(card.directory(kContainerDF)->files,
                              [](const sim::File& file) { return file.id == 0x7F80; });
            });
            simulator().failExchange(1, sim::Fate::commandLost);
        }
    });
    EXPECT_EQ(QKWriteCert(hCard(), "box", AT_KEYEXCHANGE, other.data(), lengthOf(other)), sim::kErrLost);
    simulator().leaveExchangesAlone();
    EXPECT_TRUE(isCreated);

    expectEitherOrNone(*this, old, other);
    ChildProcess peer{kCertificateReader};
    peer.tell("read");
    const std::string read = peer.hear();
    EXPECT_TRUE(read.empty() || read == toHex(old) || read == toHex(other)) << read;
}

/// Arguments: "write", "stall" or "read". Formats the token in reader 1, as kCutShort does. When told to, it
/// reads the signature certificate of "box" and tells it; its copy into the image, or its copy of the image,
/// pauses at the end of the first page until the parent lets it go on. A stalled copy pauses once more at the
/// end of the eleventh page, before it could tell that another has taken the section over.
const Role kPausedCopier{"paused-copier", []([[maybe_unused]] const Arguments& arguments) {
                             Token token = Token::present(1);
                             token.formatAndLogIn();
                             tellParent("formatted");
                             hearParent();
#ifndef _WIN32
                             g_paused = cutWritesShort("con_info_" + toHex(token.card().profile.serial),
                                                       0x1000, 0xC000);
                             if (arguments.at(0) == "read")
                                 g_paused.protect(PROT_NONE);
                             if (arguments.at(0) == "stall")
                                 g_pausedAgainFrom = 0xB000;
                             std::signal(SIGSEGV, pauseTheCopy);
#endif
                             tellParent(toHex(certificateOn(token, "box", AT_SIGNATURE)));
                             return 0;
                         }};

TEST_F(OnToken, AReaderTakesNoImageThatWasWrittenWhileItCopiedIt)
{
    if (kOnWindows)
        GTEST_SKIP() << "a test reaches the library's own view of a section only on Linux";
    // Its copy in slot 0 runs from byte 3202 across the end of the first page.
    const Bytes old = pattern(1000);
    const Bytes other = pattern(1000, 0x80);
    Token token{{}, 1};
    ChildProcess reader{kPausedCopier, {"read"}};
    ASSERT_EQ(reader.hear(), "formatted");
    token.logIn();
    ASSERT_EQ(QKCreateContainer(token.hCard(), "box"), 0U);
    ASSERT_EQ(QKWriteCert(token.hCard(), "box", AT_SIGNATURE, old.data(), lengthOf(old)), 0U);

    reader.tell("go");
    ASSERT_EQ(reader.hear(), "paused");
    ASSERT_EQ(QKWriteCert(token.hCard(), "box", AT_SIGNATURE, other.data(), lengthOf(other)), 0U);
    reader.tell("go");
    const std::string read = reader.hear();
    EXPECT_TRUE(read == toHex(old) || read == toHex(other)) << read;
}

TEST_F(OnToken, AWriterThatAnotherOvertookLeavesNoImageOfBoth)
{
    if (kOnWindows)
        GTEST_SKIP() << "a test reaches the library's own view of a section only on Linux";
    const Bytes certificate = pattern(1000);
    const Bytes first = pattern(10, 0x10);
    const Bytes second = pattern(20, 0x20);
    Token token{{}, 1};
    ChildProcess copier{kPausedCopier, {"write"}};
    ASSERT_EQ(copier.hear(), "formatted");
    token.logIn();
    for (const char* name : {"box", "case"})
        ASSERT_EQ(QKCreateContainer(token.hCard(), name), 0U);
    ASSERT_EQ(QKWriteCert(token.hCard(), "box", AT_SIGNATURE, certificate.data(), lengthOf(certificate)), 0U);
    ASSERT_EQ(QKWriteCert(token.hCard(), "case", AT_SIGNATURE, first.data(), lengthOf(first)), 0U);
    auto section = platform::SharedSection::open("con_info_" + toHex(token.card().profile.serial));
    const std::span<BYTE> image = section.map(platform::SharedSection::Access::write);
    ASSERT_FALSE(image.empty());
    std::fill_n(&image[40 + 3161], 1 + certificate.size(), 0);  // no copy of the certificate of "box"

    // While its copy is paused, this process writes another certificate of "case", whose slot lies on the
    // pages that the copy has still to write.
    copier.tell("go");
    ASSERT_EQ(copier.hear(), "paused");
    ASSERT_EQ(QKWriteCert(token.hCard(), "case", AT_SIGNATURE, second.data(), lengthOf(second)), 0U);
    copier.tell("go");
    EXPECT_EQ(copier.hear(), toHex(certificate));

    EXPECT_EQ(certificateOn(token, "case", AT_SIGNATURE), second);
    EXPECT_EQ(certificateOn(token, "box", AT_SIGNATURE), certificate);
}

TEST_F(OnToken, AWriterStalledInItsCopyLeavesNoBytesThatAReaderTakesForTheImage)
{
    if (kOnWindows)
        GTEST_SKIP() << "a test reaches the library's own view of a section only on Linux";
    // Its copy in slot 0 runs from byte 3202 across the end of the first page.
    const Bytes old = pattern(1000);
    const Bytes other = pattern(1000, 0x80);
    Token token{{}, 1};
    ChildProcess copier{kPausedCopier, {"stall"}};
    ASSERT_EQ(copier.hear(), "formatted");
    token.logIn();
    ASSERT_EQ(QKCreateContainer(token.hCard(), "box"), 0U);
    ASSERT_EQ(QKWriteCert(token.hCard(), "box", AT_SIGNATURE, old.data(), lengthOf(old)), 0U);
    auto section = platform::SharedSection::open("con_info_" + toHex(token.card().profile.serial));
    const std::span<BYTE> image = section.map(platform::SharedSection::Access::write);
    ASSERT_FALSE(image.empty());
    std::fill_n(&image[40 + 3161], 1 + old.size(), 0);  // so that the copier writes the image

    // The copier is held after its first page, while this process writes another certificate; then once
    // more, when it has laid its pages up to the eleventh over this process's image.
    copier.tell("go");
    ASSERT_EQ(copier.hear(), "paused");
    ASSERT_EQ(QKBeginTransaction(token.hCard()), 0U);
    ASSERT_EQ(QKWriteCert(token.hCard(), "box", AT_SIGNATURE, other.data(), lengthOf(other)), 0U);
    EXPECT_EQ(certificateOn(token, "box", AT_SIGNATURE), other);
    copier.tell("go");
    ASSERT_EQ(copier.hear(), "paused");
    EXPECT_EQ(certificateOn(token, "box", AT_SIGNATURE), other);
    ASSERT_EQ(QKEndTransaction(token.hCard()), 0U);
    copier.tell("go");
    const std::string read = copier.hear();
    EXPECT_TRUE(read == toHex(old) || read == toHex(other)) << read;
    EXPECT_EQ(copier.hear(), "");

    // Once the copier has ended, the next whole write makes the image trusted again.
    EXPECT_EQ(certificateOn(token, "box", AT_SIGNATURE), other);
    token.recordApdus();
    EXPECT_EQ(certificateOn(token, "box", AT_SIGNATURE), other);
    EXPECT_THAT(token.apdus(), ElementsAre(kSelectDF));
}

TEST_F(OnToken, ANewKeyEndsTheCertificateAndItsCopy)
{
    write("box", AT_SIGNATURE, pattern(300));
    ASSERT_EQ(QKGenRSA(hCard(), "box", AT_SIGNATURE), 0U);
    EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), Bytes{});
}

TEST_F(OnToken, ACertificateThatTheRecordNoLongerCountsLeavesTheImageAlone)
{
    const Bytes exchange = pattern(200, 0x40);
    write("box", AT_SIGNATURE, pattern(300));
    write("box", AT_KEYEXCHANGE, exchange);
    ASSERT_EQ(QKGenRSA(hCard(), "box", AT_SIGNATURE), 0U);  // the old certificate's EF stays
    replug();                                               // a new image, built from the card
    logIn();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), Bytes{});
        EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), exchange);
    }
    EXPECT_EQ(certificateOn(*this, "box", AT_SIGNATURE), Bytes{});
    recordApdus();
    EXPECT_EQ(certificateOn(*this, "box", AT_KEYEXCHANGE), exchange);
    EXPECT_THAT(apdus(), ElementsAre(kSelectDF));
}

}  // namespace
}  // namespace qk::test
