// Listing, creating and deleting containers.
#include "support/FormattedToken.h"
#include "support/Process.h"

namespace qk::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr WORD kDF = 0x6F04;
constexpr WORD kDirectory = 0x7F02;

/// The list of names, with a comma for each terminator.
std::string namesOn(const Token& token)
{
    // 521 is the longest list: eight names of 64 characters with a terminator each, 8 * 65 = 520,
    // and the closing one. An empty list has no closing one and gives 0 bytes.
    std::string names(521, '?');
    DWORD length = lengthOf(names);
    EXPECT_EQ(ask(QKListContainers, token.hCard(), names.data(), &length).first, 0U);
    names.resize(length);
    std::ranges::replace(names, '\0', ',');
    return names;
}

/// Tells the names each time it is asked, after creating the container whose name it is given.
const Role kContainerPeer{"container-peer", [](const Arguments&) {
                              const Token token = Token::present();
                              for (std::string order = hearParent(); !order.empty(); order = hearParent()) {
                                  if (order != "list")
                                      QKCreateContainer(token.hCard(), order.c_str());
                                  tellParent(namesOn(token));
                              }
                              return 0;
                          }};

class Containers : public FormattedToken {
protected:
    Containers() { logIn(); }

    void create(std::initializer_list<const char*> names)
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        for (const char* name : names)
            ASSERT_EQ(QKCreateContainer(hCard(), name), 0U) << name;
    }

    /// The container "full" in slot 1, with an RSA exchange pair, an SM2 signature pair and both
    /// certificates.
    void createFull()
    {
        // "first" takes slot 0 so that "full" gets slot 1. The last digit of a file's number is
        // its slot.
        create({"first", "full"});
        // These are the record's first 20 bytes, little-endian; the name behind them stays. 02 is
        // the key type. 03 has bit 0 for the exchange item and bit 1 for the signature item. 0A
        // and 0B are the sizes of the certificates in 0x7F81 and 0x7F51, 10 and 11 bytes.
        overwrite(kDF, 0x7F21, 0, fromHex("0200000000000000 03000000 0A000000 0B000000"));
        // 0x7F31 to 0x7F51 belong to the signature item and 0x7F61 to 0x7F81 to the exchange item,
        // both times with the public key in the middle file and the certificate in the last.
        for (const auto& [ef, size] : {std::pair<WORD, int>{0x7F31, 36},
                                       {0x7F41, 68},
                                       {0x7F51, 11},
                                       {0x7F61, 343},
                                       {0x7F71, 146},
                                       {0x7F81, 10}})
            plant(kDF, ef, Bytes(size));
        forgetCache();
    }

    // The card is put back just as it is. What counts is that the library then has to read it
    // anew.
    void forgetCache() { restore(card()); }

    Number bitsOf(const char* name) { return ask(QKGetContainerParam, hCard(), name); }

    std::vector<WORD> files() const
    {
        // The copy has to outlive the loop, which walks through a pointer into it.
        sim::Card snapshot = card();
        std::vector<WORD> ids;
        for (const sim::File& file : snapshot.directory(kDF)->files)
            ids.push_back(file.id);
        return ids;
    }
};

TEST_F(Containers, TakeTheFirstFreeSlot)
{
    create({"a", "A", "third"});
    EXPECT_EQ(contentOf(kDF, 0x7F22), join({Bytes(20), fromHex("05000000"), bytesOf("third")}));
    EXPECT_EQ(card().file(kDF, 0x7F22)->access, 0x0F0F);
    // The directory has 40 bytes: a word with a bit for each used slot (07 for slots 0 to 2), a
    // slot number or FFFFFFFF for none, and eight record lengths. A record is 24 bytes and the
    // name, so "a" gives 0x19 = 25 and "third" gives 0x1D = 29.
    EXPECT_EQ(contentOf(kDF, kDirectory),
              join({fromHex("07000000 FFFFFFFF 19000000 19000000 1D000000"), Bytes(20)}));

    // An image that is built from the card names the last used slot, until that container is deleted.
    forgetCache();
    EXPECT_EQ(QKDelContainer(hCard(), "a"), 0U);
    EXPECT_EQ(contentOf(kDF, kDirectory),
              join({fromHex("06000000 02000000 00000000 19000000 1D000000"), Bytes(20)}));
    // Slot 2 is the one that the second word names, so this word goes back to FFFFFFFF. Slot 1
    // remains, as bit 02.
    EXPECT_EQ(QKDelContainer(hCard(), "third"), 0U);
    EXPECT_EQ(contentOf(kDF, kDirectory), join({fromHex("02000000 FFFFFFFF 00000000 19000000"), Bytes(24)}));

    // Slot 0 is free again and is taken before slot 2, so the list, which goes by slots, starts
    // with the newest name.
    create({"new"});
    EXPECT_EQ(namesOn(*this), "new,A,,");
    EXPECT_THAT(files(), UnorderedElementsAre(kDirectory, 0x7F20, 0x7F21));
}

TEST_F(Containers, NamesAreExactAndOf1To64Characters)
{
    create({"name"});
    EXPECT_EQ(QKCreateContainer(hCard(), "name"), QK_ERR_CONTAINER_EXISTS);

    const std::pair<std::string, DWORD> cases[] = {{"", ERROR_INVALID_PARAMETER},
                                                   {std::string(65, 'n'), ERROR_INVALID_PARAMETER},
                                                   {"nam", QK_ERR_CONTAINER_NOT_FOUND},
                                                   {"names", QK_ERR_CONTAINER_NOT_FOUND},
                                                   {"Name", QK_ERR_CONTAINER_NOT_FOUND}};
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bitsOf(name.c_str()).first, code);
        EXPECT_EQ(QKDelContainer(hCard(), name.c_str()), code);
        EXPECT_EQ(QKDelContainerItem(hCard(), name.c_str(), AT_SIGNATURE), code);
        // The names that were not found are valid ones, so they are created here, and the later
        // rows run with them present.
        EXPECT_EQ(QKCreateContainer(hCard(), name.c_str()), code == ERROR_INVALID_PARAMETER ? code : 0);
    }
    EXPECT_EQ(QKDelContainerItem(hCard(), "name", 3), ERROR_INVALID_PARAMETER);
}

TEST_F(Containers, TheListHas0To521Bytes)
{
    EXPECT_EQ(namesOn(*this), "");

    std::string expected;
    for (char letter = 'a'; letter <= 'h'; ++letter) {
        create({std::string(64, letter).c_str()});
        expected += std::string(64, letter) + ',';
    }
    EXPECT_EQ(QKCreateContainer(hCard(), "ninth"), QK_ERR_NO_SPACE);
    forgetCache();
    EXPECT_EQ(namesOn(*this), expected + ',');

    DWORD length = 0;
    EXPECT_EQ(ask(QKListContainers, hCard(), nullptr, &length), Number(0, 8));
    EXPECT_EQ(length, 521U);
    // The decrement makes both the buffer and the length passed 520, one byte too few. The refusal
    // must not put 521 into length.
    std::string tooShort(--length, '?');
    EXPECT_EQ(ask(QKListContainers, hCard(), tooShort.data(), &length),
              Number(ERROR_NOT_ENOUGH_MEMORY, kUnset));
    EXPECT_EQ(length, 520U);
}

TEST_F(Containers, AnIndexCountsContainersNotSlots)
{
    createFull();
    // "full" stays in slot 1 yet becomes index 0. Index 1 is then not found, with the bits set to
    // 0, while index 8 lies beyond the eight slots and is refused as a parameter, with the bits
    // left unset.
    ASSERT_EQ(QKDelContainer(hCard(), "first"), 0U);

    char name[] = "?????";
    DWORD length = 4;
    EXPECT_EQ(ask(QKGetContainerName, hCard(), 0, name, &length).first, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(length, 4U);
    EXPECT_EQ(ask(QKGetContainerName, hCard(), 0, nullptr, &length), Number(0, 0x430013));
    EXPECT_EQ(length, 5U);
    EXPECT_EQ(ask(QKGetContainerName, hCard(), 0, name, &length), Number(0, 0x430013));
    EXPECT_STREQ(name, "full");

    EXPECT_EQ(ask(QKGetContainerName, hCard(), 1, name, &length), Number(QK_ERR_CONTAINER_NOT_FOUND, 0));
    EXPECT_EQ(ask(QKGetContainerName, hCard(), 8, name, &length), Number(ERROR_INVALID_PARAMETER, kUnset));
}

TEST_F(Containers, ARecordLengthInAFreeSlotIsReported)
{
    create({"a", "b"});
    // The used bit of slot 0 goes, but its record length of 25 stays. This contradiction fails the
    // calls below, even the one for "b", whose own slot is in order.
    overwrite(kDF, kDirectory, 0, {0x02});
    forgetCache();

    DWORD length = 0;
    EXPECT_EQ(ask(QKGetContainerNum, hCard()), Number(QK_ERR_GENERAL, kUnset));
    EXPECT_EQ(ask(QKListContainers, hCard(), nullptr, &length).first, QK_ERR_GENERAL);
    EXPECT_EQ(ask(QKGetContainerName, hCard(), 0, nullptr, &length).first, QK_ERR_GENERAL);
    EXPECT_EQ(bitsOf("b").first, QK_ERR_GENERAL);
}

TEST_F(Containers, ParameterBitsShowGeneratedKeys)
{
    create({"keys"});
    EXPECT_EQ(bitsOf("keys"), Number(0, 0));
    ASSERT_EQ(QKGenRSA(hCard(), "keys", AT_KEYEXCHANGE), 0U);
    // The low half describes the exchange item and the high half the signature item: 01 is a key,
    // 02 a certificate, 10 the RSA key generated here and 40 an SM2 key. The SM2 pair thus adds
    // 0x410000 to 0x11.
    EXPECT_EQ(bitsOf("keys"), Number(0, 0x11));
    mn_SM2_pub_st publicKey{};
    ASSERT_EQ(QKGenSM2KeyPair(hCard(), "keys", 0, &publicKey), 0U);
    EXPECT_EQ(bitsOf("keys"), Number(0, 0x410011));
}

TEST_F(Containers, ParameterBitsComeFromThePublicKeyFile)
{
    createFull();
    // The exchange after this selection is lost. That has to be reported and not be taken for an
    // absent key.
    loseExchangeAfter("00A4 0200 02 7F71");
    EXPECT_EQ(bitsOf("full").first, sim::kErrLost);

    // The key bits follow the presence and size of 0x7F41. Without it 0x43 shrinks to 02, the
    // certificate; 260 bytes give 0x23; 261 bytes fit no key and fail the call.
    uproot(kDF, 0x7F41);
    EXPECT_EQ(bitsOf("full"), Number(0, 0x020013)) << "a certificate without its key";
    plant(kDF, 0x7F41, Bytes(260));
    EXPECT_EQ(bitsOf("full"), Number(0, 0x230013));
    uproot(kDF, 0x7F41);
    plant(kDF, 0x7F41, Bytes(261));
    EXPECT_EQ(bitsOf("full").first, QK_ERR_GENERAL);
}

TEST_F(Containers, DeletingTakesEveryFileAndMindsNoAbsentOne)
{
    createFull();
    uproot(kDF, 0x7F51);
    EXPECT_EQ(QKDelContainer(hCard(), "full"), 0U);
    EXPECT_THAT(files(), ElementsAre(kDirectory, 0x7F20));
    EXPECT_EQ(namesOn(*this), "first,,");
}

TEST_F(Containers, DeletingGoesOnAfterAFailureAndReportsIt)
{
    createFull();
    // The loss hits the deletion that follows that of the record, so 0x7F71 stays. The remaining
    // files of the container still go, and so does its entry in the directory, but the call
    // returns the error.
    loseExchangeAfter("00E4 0200 02 7F21");
    EXPECT_EQ(QKDelContainer(hCard(), "full"), sim::kErrLost);
    EXPECT_THAT(files(), ElementsAre(kDirectory, 0x7F20, 0x7F71));
    EXPECT_EQ(namesOn(*this), "first,,");
}

TEST_F(Containers, WithoutThePinNothingIsLost)
{
    createFull();
    const std::vector<WORD> before = files();
    logOut();
    EXPECT_EQ(QKCreateContainer(hCard(), "new"), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(QKDelContainer(hCard(), "full"), QK_ERR_CARD_RESPONSE);
    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_SIGNATURE), QK_ERR_CARD_RESPONSE);
    EXPECT_EQ(files(), before);

    // The first pass asks the image as the refused calls left it. forgetCache at the end of the
    // body makes the second pass read the card.
    for (const char* source : {"the cache", "the card"}) {
        EXPECT_EQ(namesOn(*this), "first,full,,") << source;
        EXPECT_EQ(bitsOf("full"), Number(0, 0x430013)) << source;
        forgetCache();
    }
}

TEST_F(Containers, SafeState1ForbidsDeleting)
{
    createFull();
    alter([](sim::Card& card) { card.profile.forcedSafeState = 1; });
    const std::vector<sim::Directory> before = card().directories;
    EXPECT_EQ(QKDelContainer(hCard(), "full"), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_KEYEXCHANGE), QK_ERR_SECURITY_STATUS);
    EXPECT_TRUE(card().directories == before);
}

TEST_F(Containers, TheKeyTypeGoesWithTheLastItem)
{
    createFull();
    const Bytes directory = contentOf(kDF, kDirectory);
    const Bytes name = join({fromHex("04000000"), bytesOf("full")});

    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_KEYEXCHANGE), 0U);
    EXPECT_THAT(files(), ElementsAre(kDirectory, 0x7F20, 0x7F21, 0x7F31, 0x7F41, 0x7F51));
    // Bit 0 and the size of the exchange certificate are cleared, 03 to 02 and 0A to 00. The key
    // type stays as long as the signature item does.
    EXPECT_EQ(contentOf(kDF, 0x7F21), join({fromHex("0200000000000000 02000000 00000000 0B000000"), name}));
    EXPECT_EQ(bitsOf("full"), Number(0, 0x430000));
    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_KEYEXCHANGE), 0U) << "nothing is left to delete";

    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_SIGNATURE), 0U);
    EXPECT_THAT(files(), ElementsAre(kDirectory, 0x7F20, 0x7F21));
    EXPECT_EQ(contentOf(kDF, 0x7F21), join({Bytes(20), name}));
    // The slot is still in use and its record as long as before, so the directory stays the same.
    EXPECT_EQ(contentOf(kDF, kDirectory), directory);
}

TEST_F(Containers, AnItemThatCannotBeDeletedStaysInTheRecord)
{
    createFull();
    const Bytes record = contentOf(kDF, 0x7F21);
    loseExchangeAfter("00E4 0200 02 7F41");
    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_SIGNATURE), sim::kErrLost);
    // The record changes after the files are gone. If it came first, the item would no longer be
    // listed, and the repeated call below would have no reason to delete what is left.
    EXPECT_EQ(contentOf(kDF, 0x7F21), record);

    EXPECT_EQ(QKDelContainerItem(hCard(), "full", AT_SIGNATURE), 0U);
    EXPECT_THAT(files(), ElementsAre(kDirectory, 0x7F20, 0x7F21, 0x7F61, 0x7F71, 0x7F81));
}

TEST_F(Containers, AnInterruptedCreationBlocksNoLaterOne)
{
    // The exchange after the creation of 0x7F20 is lost, so the file exists while the directory
    // does not list it. It was made for a record of 25 bytes, and "longer" needs 24 + 6 = 30, so
    // the next creation has to replace the file.
    loseExchangeAfter("80E0");
    EXPECT_EQ(QKCreateContainer(hCard(), "a"), sim::kErrLost);
    EXPECT_TRUE(has(kDF, 0x7F20));
    EXPECT_EQ(namesOn(*this), "");

    create({"longer"});
    forgetCache();
    EXPECT_EQ(namesOn(*this), "longer,,");
}

TEST_F(Containers, OneThatTheCacheDoesNotKnowIsNotTakenForALeftOver)
{
    const sim::Card empty = card();
    create({"theirs"});
    const sim::Card filled = card();
    restore(empty);
    ASSERT_EQ(namesOn(*this), "");
    // This changes the card and leaves the image, which still says that slot 0 is free. The first
    // creation meets the file of "theirs" and gives up without touching it; the second one knows
    // better and takes slot 1.
    reader().restore(filled);

    EXPECT_EQ(QKCreateContainer(hCard(), "ours"), QK_ERR_FILE_EXISTS);
    EXPECT_EQ(QKCreateContainer(hCard(), "ours"), 0U);
    EXPECT_EQ(namesOn(*this), "theirs,ours,,");
}

TEST_F(Containers, ARebuildLeavesTheImageThatAChangeWroteMeanwhile)
{
    create({"ours"});
    forgetCache();
    logIn();
    const Token other = Token::present();
    bool isDue = true;
    simulator().afterExchange([&](sim::View apdu) {
        if (isDue &&
            toHex(apdu) == toHex(fromHex("00B0 0000 28"))) {  // the directory, as this rebuild read it
            // Cleared first, since the exchanges of the creation below come through this same
            // function.
            isDue = false;
            EXPECT_EQ(QKCreateContainer(other.hCard(), "theirs"), 0U);
        }
    });
    DWORD count = 0;
    EXPECT_EQ(QKGetContainerNum(hCard(), &count), 0U);
    EXPECT_FALSE(isDue);
    simulator().leaveExchangesAlone();
    EXPECT_EQ(count, 1U);  // as the card was when it was read
    // The rebuild read the card before "theirs" was added. Had it stored what it read over the
    // newer image, "theirs" would be missing here.
    EXPECT_EQ(namesOn(other), "ours,theirs,,");
    EXPECT_EQ(namesOn(*this), "ours,theirs,,");
}

/// Trusts the image from its first call on. Told to, it deletes "box", and stops before the directory's write
/// until it is told again; then that write is done and it is killed there, or its reply is lost.
const Role kStoppingDeleter{"stopping-deleter", [](const Arguments& arguments) {
                                const Token token = Token::present();
                                // Fills the image, so that the deletion need not read the
                                // directory. Otherwise the selection awaited below could come
                                // before the files are gone.
                                DWORD count = 0;
                                tellParent(std::to_string(QKGetContainerNum(token.hCard(), &count)));
                                hearParent();
                                const bool isKilled = arguments.at(0) == "killed";
                                const auto starts = [](sim::View apdu, const char* command) {
                                    return toHex(apdu).starts_with(toHex(fromHex(command)));
                                };
                                simulator().beforeExchange([&](sim::View apdu) {
                                    if (starts(apdu, "00A4 0200 02 7F02")) {  // the directory's, to write it
                                        tellParent("emptied");
                                        hearParent();
                                    } else if (!isKilled && starts(apdu, "00D6 0000 28")) {
                                        simulator().failExchange(1, sim::Fate::replyLost);
                                    }
                                });
                                simulator().afterExchange([&](sim::View apdu) {
                                    if (isKilled && starts(apdu, "00D6 0000 28")) {
                                        tellParent("stopped");
                                        hearParent();  // until it is killed
                                    }
                                });
                                // The result is told when the reply is lost. With "killed" the
                                // process waits in the function above until its end.
                                tellParent(std::to_string(QKDelContainer(token.hCard(), "box")));
                                hearParent();
                                return 0;
                            }};

TEST_F(Containers, ARebuildDuringAChangeThatStopsMidwayLeavesNoImageOfWhatItRead)
{
    for (const char* ending : {"killed", "replyLost"}) {
        SCOPED_TRACE(ending);
        create({"box"});
        ChildProcess deleter{kStoppingDeleter, {ending}};
        ASSERT_EQ(deleter.hear(), "0");
        deleter.tell("go");
        ASSERT_EQ(deleter.hear(), "emptied");

        // This process reads the card while the deletion is under way, and the deletion goes on meanwhile.
        bool isDue = true;
        simulator().afterExchange([&](sim::View apdu) {
            // From byte 5 on, 0x16 = 22 bytes end at 27, the length of the record of "box": 24 +
            // 3.
            if (isDue && toHex(apdu) ==
                             toHex(fromHex("00B0 0005 16"))) {  // the record's end, as this rebuild reads it
                isDue = false;
                deleter.tell("go");
                if (std::string_view{ending} == "killed") {
                    EXPECT_EQ(deleter.hear(), "stopped");
                    deleter.kill();
                } else {
                    EXPECT_EQ(deleter.hear(), std::to_string(sim::kErrLost));
                }
            }
        });
        EXPECT_EQ(namesOn(*this), "box,,");  // as the card was when it was read
        EXPECT_FALSE(isDue);
        simulator().leaveExchangesAlone();

        const Bytes directory = contentOf(kDF, kDirectory);
        ASSERT_EQ(Bytes(directory.begin(), directory.begin() + 4), Bytes(4));  // the card lists no container
        EXPECT_EQ(namesOn(*this), "");
        EXPECT_EQ(bitsOf("box"), Number(QK_ERR_CONTAINER_NOT_FOUND, 0));
        // With the deleter's process gone, what the card holds is in the image again.
        recordApdus();
        EXPECT_EQ(namesOn(*this), "");
        // One selection of the DF and no read: the list came from the image.
        EXPECT_THAT(apdus(), ElementsAre("00A40000026F04"));
        forgetCache();
        logIn();
        QKDelContainer(hCard(), "box");
    }
}

TEST_F(Containers, AFailedChangeLeavesTheChangeOfAnotherProcessUnderWay)
{
    create({"box"});
    ChildProcess deleter{kStoppingDeleter, {"killed"}};
    ASSERT_EQ(deleter.hear(), "0");
    deleter.tell("go");
    ASSERT_EQ(deleter.hear(), "emptied");

    // This process's change fails, with nothing on the card that the list shows.
    loseExchangeAfter("80E0 0000");
    EXPECT_EQ(QKCreateContainer(hCard(), "other"), sim::kErrLost);
    simulator().leaveExchangesAlone();
    EXPECT_EQ(namesOn(*this), "box,,");  // read from the card while the deletion is under way

    deleter.tell("go");
    ASSERT_EQ(deleter.hear(), "stopped");
    deleter.kill();
    const Bytes directory = contentOf(kDF, kDirectory);
    ASSERT_EQ(Bytes(directory.begin(), directory.begin() + 4), Bytes(4));  // the card lists no container
    // The list read during the deletion must not have become the image when the creation failed,
    // or "box" would still appear although the card no longer lists it.
    EXPECT_EQ(namesOn(*this), "");
}

TEST_F(Containers, ProcessesSeeEachOthersChanges)
{
    create({"ours"});
    ChildProcess peer{kContainerPeer};
    // The role has no log-in of its own. The PIN that this process has shown is enough for the
    // peer's creation to succeed.
    peer.tell("theirs");
    EXPECT_EQ(peer.hear(), "ours,theirs,,");
    EXPECT_EQ(namesOn(*this), "ours,theirs,,");

    EXPECT_EQ(QKDelContainer(hCard(), "ours"), 0U);
    peer.tell("list");
    EXPECT_EQ(peer.hear(), "theirs,,");
}

}  // namespace
}  // namespace qk::test
