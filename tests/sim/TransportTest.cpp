/*
 * Checks the simulator's transport, and the library's device calls on top of it, across handles,
 * threads and processes. A Role runs in a ChildProcess and keeps in step with its test through
 * tellParent and hearParent, so the test acts only once the child has reached a known point.
 * Threads stand in for a second caller wherever a call is expected to block. The last tests lose,
 * delay and interrupt single exchanges and look at what reached the card.
 */
#include "sim/SimulatorTest.h"

#include <condition_variable>
#include <future>
#include <set>

namespace qk::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

/// Long enough to take a call that has not returned for blocked.
constexpr auto kWhile = 300ms;

// The tests expect "00009000" for it: two data bytes 0000, then the status 9000.
const Bytes kSafeStateQuery = fromHex("80CA 0003 02");

using Transport = TokenFixture;

// Blocks until there is an event and uses it up. Whatever is not an insertion reads as "out".
std::string nextEvent()
{
    char name[64] = {};
    DWORD length = sizeof name;
    DWORD event = 0;
    EXPECT_OK(QKWaitForDevEvent(name, &length, &event));
    return (event == QK_DEVICE_INSERT ? "in " : "out ") + std::string{name};
}

std::future<std::string> sendInBackground(HANDLE hDev)
{
    // The async policy forces a thread of its own. A deferred call would not start until get(),
    // and wait_for would then report deferred instead of timeout.
    return std::async(std::launch::async, [hDev] { return send(hDev, kSafeStateQuery); });
}

// Tells the result of beginning the transaction, waits for a word, then tells the result of ending
// it.
const Role kHolder{"holder", [](const Arguments&) {
                       const Token token = Token::present();
                       tellParent(std::to_string(TRANSPORT(VXBeginTransaction)(token.hDev())));
                       hearParent();
                       tellParent(std::to_string(TRANSPORT(VXEndTransaction)(token.hDev())));
                       // Keeps the process and its connection alive after the transaction has
                       // ended, so that it is the ending, not the exit, that lets the parent's
                       // call through.
                       hearParent();
                       return 0;
                   }};

TEST_F(Transport, AnotherProcesssTransactionHoldsUsUpUntilItEndsOrItsHolderDies)
{
    for (const bool killed : {false, true}) {
        ChildProcess holder{kHolder};
        ASSERT_EQ(holder.hear(), "0");
        auto reply = sendInBackground(hDev());
        // A timeout here shows that the call is held up while the child has the transaction.
        EXPECT_EQ(reply.wait_for(kWhile), std::future_status::timeout);
        if (killed)
            holder.kill();
        else
            holder.tell("end");
        EXPECT_EQ(reply.get(), "00009000");
    }
}

TEST_F(Transport, ATransactionBelongsToItsConnectionAndItsToken)
{
    const Token elsewhere{{}, 1};
    HANDLE other = nullptr;
    ASSERT_OK(TRANSPORT(VXConnectDev)(readerName(), &other));
    ASSERT_OK(TRANSPORT(VXBeginTransaction)(other));
    // The call comes from another thread but uses the handle that holds the transaction, so it
    // passes: the handle counts, not the thread.
    EXPECT_EQ(sendInBackground(other).get(), "00009000");
    EXPECT_EQ(send(elsewhere.hDev(), kSafeStateQuery), "00009000");

    // The fixture's own handle to the same token has to wait, although it belongs to the same
    // process.
    auto reply = sendInBackground(hDev());
    EXPECT_EQ(reply.wait_for(kWhile), std::future_status::timeout);
    // Disconnecting without VXEndTransaction must release the transaction too, or the waiting call
    // would not return.
    ASSERT_OK(TRANSPORT(VXDisconnectDev)(other));
    EXPECT_EQ(reply.get(), "00009000");
    EXPECT_EQ(TRANSPORT(VXDisconnectDev)(other), ERROR_INVALID_HANDLE);

    ASSERT_OK(TRANSPORT(VXConnectDev)(readerName(), &other));
    ASSERT_OK(TRANSPORT(VXBeginTransaction)(other));
    replug();
    // The transaction went with the token, so ending it reports the removal, yet the handle can
    // still be disconnected.
    EXPECT_EQ(TRANSPORT(VXEndTransaction)(other), sim::kErrRemoved);
    EXPECT_OK(TRANSPORT(VXDisconnectDev)(other));
}

// Rewrites file 1 with 128 equal bytes, a new value each round, and remakes file 2 in a size that
// changes with the round, from 1 byte up to 51001 when round is 255. The BYTE counter then wraps
// to 0, so the loop runs until the process is killed. The parent hears of it first after 21
// rounds, when writing is well under way.
const Role kWriter{"writer", [](const Arguments&) {
                       const Token token = Token::present();
                       for (BYTE round = 0;; ++round) {
                           ZOR_DelEF(token.hDev(), 2);
                           ZOR_CreateEF(token.hDev(), 2, QK_EFTYPE_BINARY, 0x0F0F, 1 + round * 200);
                           writeEf(token.hDev(), 1, Bytes(128, round));
                           if (round == 20)
                               tellParent("writing");
                       }
                       return 0;
                   }};

TEST_F(Transport, AKilledWriterLeavesTheCardWhole)
{
    ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
    ASSERT_OK(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x0F0F, 128));
    for (int round = 0; round < (kOnWindows ? 2 : 20); ++round) {
        ChildProcess writer{kWriter};
        ASSERT_THAT(writer.hear(), "writing");
        // Shifts the kill by 137 microseconds a round, from 0 to 2603 in round 19, so that it
        // lands at different points of the writer's loop.
        std::this_thread::sleep_for(round * 137us);
        writer.kill();
        const Bytes content = readEf(hDev(), 1);
        // Has to stop the test on a wrong size, since front() below needs at least one byte.
        ASSERT_EQ(content.size(), 128U);
        // Bytes of two different values would mean that a write was cut in half. Equal ones mean
        // that it happened wholly or not at all.
        EXPECT_THAT(content, testing::Each(content.front()));
    }
}

TEST_F(Transport, ARemovedTokensHandlesStayDeadAndItsReaderListed)
{
    reader().remove();
    DWORD state = 0;
    EXPECT_OK(QKGetDevState(readerName(), &state));
    EXPECT_EQ(state, DWORD{QK_STATE_EMPTY});
    EXPECT_EQ(QKGetDevState("nobody", &state), sim::kErrNoReader);
    HANDLE other = nullptr;
    // An empty reader is still known and gives kErrNoToken, while the unknown name above gives
    // kErrNoReader.
    EXPECT_EQ(QKConnectDev(readerName(), &other), sim::kErrNoToken);

    reader().putBack();
    EXPECT_OK(QKGetDevState(readerName(), &state));
    EXPECT_EQ(state, DWORD{QK_STATE_PRESENT});
    // Both handles date from before the removal. Putting the same token back does not revive them.
    EXPECT_EQ(ZOR_SelMF(hDev()), sim::kErrRemoved);
    EXPECT_EQ(QKBeginTransaction(hCard()), sim::kErrRemoved);
}

// Says "waiting" only once simulator() has returned, so the parent causes no event before that.
const Role kWaiter{"waiter", [](const Arguments&) {
                       simulator();
                       tellParent("waiting");
                       tellParent(nextEvent());
                       tellParent(nextEvent());
                       return 0;
                   }};

TEST_F(Transport, EveryProcessGetsEveryEventWhetherItWaitsYetOrNot)
{
    ChildProcess waiter{kWaiter};
    ASSERT_EQ(waiter.hear(), "waiting");
    sim::Reader second = simulator().reader(1);
    reader().remove();
    EXPECT_EQ(waiter.hear(), "out " + reader().name());
    second.insert();
    EXPECT_EQ(waiter.hear(), "in " + second.name());

    // This process was not waiting when the events came, and the child has already taken them. It
    // must still get both, in their order.
    EXPECT_EQ(nextEvent(), "out " + reader().name());
    EXPECT_EQ(nextEvent(), "in " + second.name());
    EXPECT_EQ(simulator().pendingEvents(), 0U);
}

/// The context of a registered function.
class Listener {
public:
    // A plain function pointer carries no object, so the listener arrives as the context. An entry
    // is the event's number and the reader's name, with 1 for an insertion and 2 for a removal.
    // The mutex lets the call come from another thread than the one in heard.
    static void QKAPI onChange(const char* reader, DWORD event, void* context)
    {
        auto& listener = *static_cast<Listener*>(context);
        const std::scoped_lock guard{listener.mutex_};
        listener.heard_.push_back(std::to_string(event) + reader);
        listener.changed_.notify_all();
    }

    static void* function() { return reinterpret_cast<void*>(&onChange); }

    /// Waits until it has heard so many.
    std::vector<std::string> heard(std::size_t count)
    {
        std::unique_lock guard{mutex_};
        // The condition is tested before sleeping, so calls that came earlier count as well. There
        // is no time limit, and the result may hold more than count entries.
        changed_.wait(guard, [&] { return heard_.size() >= count; });
        return heard_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> heard_;
};

TEST_F(Transport, CallsTheRegisteredFunctionsWithTheirContexts)
{
    sim::Reader second = simulator().reader(1);
    Listener toAll;
    Listener toSecond;
    Listener successor;
    std::string name = second.name();
    // A null name registers for all readers, so toAll hears of both changes and toSecond only of
    // its own reader's.
    ASSERT_OK(QKSetDevChgEvent(nullptr, Listener::function(), &toAll, nullptr, nullptr));
    ASSERT_OK(QKSetDevChgEvent(name.c_str(), Listener::function(), &toSecond, nullptr, nullptr));
    reader().remove();
    second.insert();
    EXPECT_THAT(toAll.heard(2), ElementsAre("2" + reader().name(), "1" + name));

    // A null function takes the registration back.
    EXPECT_OK(QKSetDevChgEvent(nullptr, nullptr, nullptr, nullptr, nullptr));
    // Swaps the context and keeps the function, so the removal below reaches successor and no
    // longer toSecond.
    EXPECT_OK(QKSetDevChgEventParam(name.data(), &successor, nullptr, nullptr));
    second.remove();
    EXPECT_THAT(successor.heard(1), ElementsAre("2" + name));
    // The listeners are locals, so the last registration has to go before they are destroyed.
    EXPECT_OK(QKSetDevChgEvent(name.c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_THAT(toSecond.heard(1), ElementsAre("1" + name));
    // Still two entries: the removal of the second reader came after toAll was taken off.
    EXPECT_EQ(toAll.heard(2).size(), 2U);
}

/// Loads a copy of the simulator twice, on a new folder. Tells its readers and its card's reply each time,
/// and exits with a function registered and a thread waiting for an event.
int visitNewFolder(const Arguments& arguments)
{
    const std::filesystem::path folder = testFolder() / arguments.at(0);
    const std::filesystem::path copy = folder / (std::string{"copy"} + kLibrarySuffix);
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(simulatorPath(), copy);
    setEnvironment("QK_SIM_DIR", "");

    for (const bool last : {false, true}) {
        const platform::Module module{copy.string()};
        char names[1024];
        DWORD length = 0;
        DWORD count = 0;
        HANDLE hDev = nullptr;
        BYTE reply[8];
        module.find<decltype(VXListReaders)>("VXListReaders")(names, &length, &count);
        module.find<decltype(VXConnectDev)>("VXConnectDev")(names, &hDev);
        tellParent(std::to_string(count) + ' ' + names);

        const auto transmit = module.find<decltype(VXTransmit)>("VXTransmit");
        // Both commands write to the same reply, so the bytes told are the second one's. The
        // length is set to 8 again each time because the call overwrites it.
        for (const char* command : {"0084 0000 08", "80CA 0001 08"})
            transmit(hDev, fromHex(command).data(), 5, reply, &(length = sizeof reply), &count);
        tellParent(toHex(reply));
        module.find<decltype(VXDisconnectDev)>("VXDisconnectDev")(hDev);

        if (last) {
            module.find<decltype(VXSetDevChgFunc)>("VXSetDevChgFunc")(nullptr, Listener::function(), nullptr,
                                                                      nullptr, nullptr);
            // Captures the function pointer by value, because module goes out of scope at the end
            // of this pass while the thread may still be in the call. size serves for both
            // outputs, as neither is read.
            std::thread{[wait = module.find<decltype(VXWaitForDevEvent)>("VXWaitForDevEvent")] {
                char name[64];
                DWORD size = sizeof name;
                wait(name, &size, &size);
            }}.detach();
        }
    }
    // Gives the detached thread time to enter its wait before the process exits.
    std::this_thread::sleep_for(100ms);
    return 0;
}

const Role kVisitor{"visitor", visitNewFolder};

TEST_F(Transport, ANewFolderHasATokenOfItsOwnAndTheLibrarySurvivesUnloading)
{
    std::set<std::string> seen;
    for (const char* folder : {"first", "second"}) {
        ChildProcess visitor{kVisitor, {folder}};
        const std::string readers = visitor.hear();
        const std::string serial = visitor.hear();
        EXPECT_THAT(readers, testing::StartsWith("1 Vantorel Sim"));
        // The second load must find the same readers and the same card as the first.
        EXPECT_EQ(visitor.hear(), readers);
        EXPECT_EQ(visitor.hear(), serial);
        // Exit code 0 shows that the process ended normally in spite of the registered function
        // and the waiting thread.
        EXPECT_EQ(visitor.wait(), 0);
        EXPECT_TRUE(exists(testFolder() / folder / "tokens"));
        seen.insert({readers, serial});
    }
    // Two folders with a reader list and a serial each make four strings. Fewer would mean that
    // the folders share one.
    EXPECT_EQ(seen.size(), 4U);
}

TEST_F(Transport, KeepsSettingsAndRespectsBufferSizes)
{
    char section[] = "section";
    char number[] = "number";
    char text[] = "text";
    char buffer[8] = {};
    DWORD size = 4;
    DWORD value = 0;
    EXPECT_EQ(TRANSPORT(QKGetConfigValueInt)(section, &value, number, nullptr), sim::kErrNoValue);
    // The number itself travels in the pointer argument, which is not an address here.
    EXPECT_OK(QKSetConfigValueInt(section, reinterpret_cast<void*>(0x1A), number, nullptr));
    EXPECT_OK(QKSetConfigValueString(section, text, text, nullptr));
    EXPECT_OK(TRANSPORT(QKGetConfigValueInt)(section, &value, number, nullptr));
    EXPECT_EQ(value, 0x1AU);
    // "text" needs 5 bytes with its terminator and size says 4. The refusal must also put the
    // needed size there, since the same call then succeeds.
    EXPECT_EQ(QKGetConfigValueString(section, buffer, text, &size), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_OK(QKGetConfigValueString(section, buffer, text, &size));
    EXPECT_STREQ(buffer, "text");

    // One byte cannot hold the two data bytes of this reply.
    BYTE reply[1];
    size = sizeof reply;
    EXPECT_EQ(TRANSPORT(VXTransmit)(hDev(), kSafeStateQuery.data(), 5, reply, &size, &value),
              ERROR_NOT_ENOUGH_MEMORY);
    size = sizeof buffer;
    EXPECT_EQ(TRANSPORT(VXListReaders)(buffer, &size, &value), ERROR_NOT_ENOUGH_MEMORY);
}

using Control = TokenFixture;

TEST_F(Control, LosesTheChosenCommandOrItsReplyAndRecordsBoth)
{
    ASSERT_OK(ZOR_CreateMF(hDev(), nullptr, QK_MF_RIGHT_DEFAULT));
    ASSERT_OK(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x0F0F, 1));
    // Each fate starts again from this card, whose file still holds 0x00.
    const sim::Card before = card();
    for (const sim::Fate fate : {sim::Fate::replyLost, sim::Fate::commandLost}) {
        restore(before);
        recordApdus();
        // Counted from here, the selection is exchange 1 and the write is exchange 2.
        simulator().failExchange(2, fate);
        EXPECT_TRUE(simulator().failurePending());
        EXPECT_EQ(writeEf(hDev(), 1, {0xAA}), sim::kErrLost);
        // The failure strikes once, so readEf below works undisturbed.
        EXPECT_FALSE(simulator().failurePending());
        EXPECT_THAT(apdus(), ElementsAre("00A40200020001", "00D6000001AA"));
        // With the reply lost, the card has already written 0xAA. With the command lost, it still
        // has 0x00, though the command is recorded either way.
        EXPECT_THAT(readEf(hDev(), 1), ElementsAre(fate == sim::Fate::replyLost ? 0xAA : 0x00));
    }
}

TEST_F(Control, DelaysExchangesAndActsBetweenThem)
{
    simulator().setDelay(20ms);
    // Runs ahead of each exchange and pulls the token before the second. The first selection
    // therefore gets the card's own answer, the second the removal.
    simulator().beforeExchange([this, count = 0](sim::View) mutable {
        if (++count == 2)
            reader().remove();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZOR_SelMF(hDev()), QK_ERR_MF_NOT_FOUND);
    EXPECT_EQ(ZOR_SelMF(hDev()), sim::kErrRemoved);
    // Two exchanges of 20 ms each, so the one that fails is delayed as well.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

}  // namespace
}  // namespace qk::test
