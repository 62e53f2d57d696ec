#include "platform/NamedMutex.h"
#include "support/LogWatch.h"
#include "support/Process.h"
#include "support/scripted/WireTest.h"

#include <future>

namespace qk::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::StartsWith;

using Transactions = WireTest;

/// Connects, and then begins and ends transactions as it is told.
const Role kTransactor{
    "transactor", [](const Arguments& reader) {
        HANDLE card = connectTo(reader.at(0).c_str());
        tellParent("connected");
        for (std::string order = hearParent(); !order.empty(); order = hearParent())
            tellParent(std::to_string(order == "begin" ? QKBeginTransaction(card) : QKEndTransaction(card)));
        return 0;
    }};

auto onAnotherThread(auto work)
{
    return std::async(std::launch::async, work);
}

bool staysBlocked(const auto& future)
{
    return future.wait_for(300ms) == std::future_status::timeout;
}

DWORD transact(HANDLE card)
{
    const DWORD result = QKBeginTransaction(card);
    return result != 0 ? result : QKEndTransaction(card);
}

/// Does not return while this thread still holds a lock.
DWORD transactOnAnotherThread(HANDLE card)
{
    return onAnotherThread([card] { return transact(card); }).get();
}

TEST_F(Transactions, ReachTheTransportOnceAndDoNotNest)
{
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_EQ(QKBeginTransaction(card), 0U);
    EXPECT_EQ(QKBeginTransaction(card), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_THAT(script().calls, ElementsAre("VXBeginTransaction", "VXEndTransaction"));
    EXPECT_EQ(transactOnAnotherThread(card), 0U);
}

TEST_F(Transactions, TraceTheirSteps)
{
    const platform::NamedMutex existing{std::string{kReader} + "_Vantorel_Mutex_Name_5.0",
                                        platform::NamedMutex::Security::open};
    const LogWatch log;
    EXPECT_EQ(transact(card), 0U);
    EXPECT_THAT(log.lines(), ElementsAre("QK_EnterCriticalSection before CreateMutex_SD",
                                         "QK_EnterCriticalSection CreateMutex_SD ERROR_ALREADY_EXISTS",
                                         "QK_EnterCriticalSection after WaitForSingleObject",
                                         StartsWith("QKBeginTransaction hCard = 0x"),
                                         "QKBeginTransaction dwRet = 0 , 0x00000000 ",
                                         StartsWith("QKEndTransaction hCard = 0x"),
                                         "QK_LeaveCriticalSection QK_LeaveCriticalSection",
                                         "QKEndTransaction dwRet = 0 , 0x00000000 "));
}

TEST_F(Transactions, LeaveNothingHeldWhenTheyFail)
{
    EXPECT_EQ(QKBeginTransaction(nullptr), ERROR_INVALID_PARAMETER);
    for (const char* entry : {"VXBeginTransaction", "VXEndTransaction"}) {
        script().failures = {{entry, kTransportError}};
        EXPECT_EQ(transact(card), kTransportError) << entry;
        script().failures.clear();
        EXPECT_EQ(transactOnAnotherThread(card), 0U) << entry;
    }
}

TEST_F(Transactions, DisconnectingGivesUpTheLocks)
{
    HANDLE second = connectTo(kReader);
    ASSERT_EQ(QKBeginTransaction(second), 0U);
    EXPECT_EQ(QKDisconnectDev(second), 0U);
    EXPECT_THAT(script().calls, ElementsAre("VXBeginTransaction", "VXDisconnectDev"));
    EXPECT_EQ(transactOnAnotherThread(card), 0U);
}

TEST_F(Transactions, HoldUpOtherThreadsAtAnyHandle)
{
    for (const auto function : {+[](HANDLE other) { return QKReset(other); }, transact}) {
        HANDLE other = connectTo(kOtherReader);
        ASSERT_EQ(QKBeginTransaction(card), 0U);
        auto waiting = onAnotherThread([&] { return function(other); });
        EXPECT_TRUE(staysBlocked(waiting));
        EXPECT_EQ(QKEndTransaction(card), 0U);
        EXPECT_EQ(waiting.get(), 0U);
        EXPECT_EQ(QKDisconnectDev(other), 0U);
    }
}

TEST_F(Transactions, LetOtherThreadsConnectButNotDisconnect)
{
    ASSERT_EQ(QKBeginTransaction(card), 0U);
    HANDLE other = onAnotherThread([] { return connectTo(kReader); }).get();
    auto closing = onAnotherThread([&] { return QKDisconnectDev(other); });
    EXPECT_TRUE(staysBlocked(closing));
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_EQ(closing.get(), 0U);
}

TEST_F(Transactions, ConnectingWaitsForTheDevicesConnectMutex)
{
    platform::NamedMutex mutex{std::string{kReader} + "_Vantorel_Mutex_Name_5.0_1",
                               platform::NamedMutex::Security::open};
    ASSERT_TRUE(mutex.lock());
    auto connecting = onAnotherThread([] { return connectTo(kReader); });
    EXPECT_TRUE(staysBlocked(connecting));
    mutex.unlock();
    EXPECT_EQ(QKDisconnectDev(connecting.get()), 0U);
}

TEST_F(Transactions, ExcludeOtherProcessesFromTheSameDeviceOnly)
{
    ASSERT_EQ(QKBeginTransaction(card), 0U);
    ChildProcess neighbour{kTransactor, {kOtherReader}};
    ChildProcess rival{kTransactor, {kReader}};
    EXPECT_EQ(neighbour.hear(), "connected");
    EXPECT_EQ(rival.hear(), "connected");

    neighbour.tell("begin");
    EXPECT_EQ(neighbour.hear(), "0");
    rival.tell("begin");
    auto answer = onAnotherThread([&] { return rival.hear(); });
    EXPECT_TRUE(staysBlocked(answer));
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_EQ(answer.get(), "0");

    rival.tell("end");
    EXPECT_EQ(rival.hear(), "0");
    EXPECT_EQ(transact(card), 0U);
}

TEST_F(Transactions, AreTakenOverFromAHolderThatIsKilled)
{
    ChildProcess holder{kTransactor, {kReader}};
    ASSERT_EQ(holder.hear(), "connected");
    holder.tell("begin");
    ASSERT_EQ(holder.hear(), "0");

    auto waiting = onAnotherThread([&] { return transact(card); });
    EXPECT_TRUE(staysBlocked(waiting));
    holder.kill();
    EXPECT_EQ(waiting.get(), 0U);
    EXPECT_EQ(transact(card), 0U);
}

}  // namespace
}  // namespace qk::test
