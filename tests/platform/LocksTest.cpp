#include "Objects.h"
#include "platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

namespace qk::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongEnough = 60s;

/// Whether threads that each count under a lock ever meet inside it. `withLock(step)` runs a step locked.
void expectExclusion(auto withLock)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    int count = 0;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    withLock([&] {
                        const int seen = count;
                        std::this_thread::yield();
                        count = seen + 1;
                    });
                }
            });
        }
    }
    EXPECT_EQ(count, kThreads * kRounds);
}

TEST(CriticalSection, ExcludesThreadsUntilItsHolderHasLeftAsOftenAsItEntered)
{
    platform::CriticalSection section;
    expectExclusion([&](auto step) {
        const std::scoped_lock outer{section};
        section.lock();
        section.unlock();
        step();
    });
}

TEST(NamedMutex, ExcludesThreadsThatEachOpenAndCloseIt)
{
    expectExclusion([](auto step) {
        NamedMutex mutex = mutexNamed(ownName("counter"));
        const std::scoped_lock guard{mutex};
        step();
    });
}

int countUnderLock(const Arguments& arguments)
{
    SharedSection section = SharedSection::open(arguments.at(0) + " section");
    auto& count = *reinterpret_cast<volatile int*>(section.map(SharedSection::Access::write).data());
    hearParent();
    for (int round = 0; round < std::stoi(arguments.at(1)); ++round) {
        NamedMutex mutex = mutexNamed(arguments.at(0));
        const std::scoped_lock guard{mutex};
        const int seen = count;
        std::this_thread::yield();
        count = seen + 1;
    }
    return 0;
}
const Role kCounter{"counter", countUnderLock};

TEST(NamedMutex, ExcludesProcessesThatRaceToCreateAndRemoveIt)
{
    constexpr int kRounds = kOnWindows ? 300 : 3000;
    const Arguments arguments{ownName("race"), std::to_string(kRounds)};
    SharedSection section = sectionNamed(arguments[0] + " section");
    ChildProcess children[] = {ChildProcess{kCounter, arguments}, ChildProcess{kCounter, arguments},
                               ChildProcess{kCounter, arguments}};
    for (ChildProcess& child : children)
        child.tell("go");
    for (ChildProcess& child : children)
        EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(*reinterpret_cast<int*>(section.map(SharedSection::Access::read).data()), 3 * kRounds);
}

TEST(NamedMutex, IsRecursiveThroughAllObjectsOfItsNameInAnyOrder)
{
    const std::string name = ownName("recursive");
    std::optional<NamedMutex> first{std::in_place, name, NamedMutex::Security::standard};
    NamedMutex second = mutexNamed(name);
    EXPECT_FALSE(first->existed());
    EXPECT_TRUE(second.existed());

    ASSERT_TRUE(first->lock());
    ASSERT_TRUE(second.tryLockFor(0ms));
    first->unlock();
    first.reset();
    std::jthread{[&] { second.unlock(); }}.join();
    EXPECT_FALSE(isFree(name)) << "only the holder's own second unlock frees it";

    second.unlock();
    EXPECT_TRUE(isFree(name));
}

TEST(NamedMutex, IsTakenOverFromAThreadThatEndedWhateverItsDepth)
{
    const std::string name = ownName("abandoned");
    NamedMutex mutex = mutexNamed(name);
    std::jthread{[&] { EXPECT_TRUE(mutex.lock() && mutex.lock()); }}.join();

    ASSERT_TRUE(mutex.tryLockFor(kLongEnough));
    EXPECT_FALSE(isFree(name));
    mutex.unlock();
    EXPECT_TRUE(isFree(name));
}

TEST(NamedMutex, IsTakenOverByAWaiterWhenItsProcessIsKilled)
{
    const std::string name = ownName("killed");
    for (const bool timed : {false, true}) {
        ChildProcess holder{kHolder, {name}};
        ASSERT_EQ(holder.hear(), "holding");
        NamedMutex mutex = mutexNamed(name + " mutex");
        EXPECT_TRUE(mutex.existed());
        EXPECT_FALSE(mutex.tryLockFor(20ms));

        auto waiter = std::async(std::launch::async, [&] {
            const bool taken = timed ? mutex.tryLockFor(kLongEnough) : mutex.lock();
            mutex.unlock();
            return taken;
        });
        EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
        holder.kill();
        EXPECT_TRUE(waiter.get());
        EXPECT_TRUE(isFree(name + " mutex"));
    }
}

TEST(NamedMutex, SurvivesTheEndOfItsLastObjectWhileItIsHeld)
{
    const std::string name = ownName("dropped");
    EXPECT_TRUE(mutexNamed(name).lock());
    EXPECT_TRUE(isFree(name));

    // The holder goes on to other mutexes after someone else has ended the object.
    std::optional<NamedMutex> mutex{std::in_place, name, NamedMutex::Security::open};
    std::jthread{[&] {
        EXPECT_TRUE(mutex->lock());
        std::jthread{[&] { mutex.reset(); }}.join();
        NamedMutex other = mutexNamed(ownName("other"));
        const std::scoped_lock guard{other};
    }}.join();
    NamedMutex again = mutexNamed(name);
    EXPECT_TRUE(again.tryLockFor(kLongEnough));
    again.unlock();
}

TEST(NamedMutex, TellsApartNamesThatDifferOnlyInOddCharactersOrFarBack)
{
    const std::string base = ownName("");
    const std::string longText(kOnWindows ? 190 : 2000, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"a/b" + base, "a_b" + base},
        {"../../up" + base, "up" + base},
        {"Reader" + base, "reader" + base},
        {base + longText + "1", base + longText + "2"},
    };
    for (const auto& pair : cases) {
        SCOPED_TRACE(pair.first);
        NamedMutex mutex = mutexNamed(pair.first);
        ASSERT_TRUE(mutex.lock());
        EXPECT_FALSE(isFree(pair.first));
        EXPECT_TRUE(isFree(pair.second));
        mutex.unlock();
    }
}

}  // namespace
}  // namespace qk::test
