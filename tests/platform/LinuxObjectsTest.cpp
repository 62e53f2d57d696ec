// What named objects leave behind on Linux, and what they do about a hostile neighbour.
#include "Objects.h"

#include <gmock/gmock.h>

#ifdef _WIN32

TEST(LinuxObjects, All)
{
    GTEST_SKIP() << "on Windows the kernel keeps the names";
}

#else

#include "platform/posix/ObjectFolder.h"

#include <malloc.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace qk::test {
namespace {

namespace fs = std::filesystem;
using testing::IsEmpty;

fs::path objectFolder()
{
    return fs::read_symlink("/proc/self/fd/" + std::to_string(platform::openObjectFolder().get()));
}

/// The files of the names that contain a word of letters and digits.
std::vector<fs::path> filesWith(const std::string& word)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator{objectFolder()}) {
        if (entry.path().filename().string().find(word) != std::string::npos)
            files.push_back(entry.path());
    }
    return files;
}

std::string ownWord(const std::string& word)
{
    return word + std::to_string(processId()) + 'x';
}

/// The number of shared memory segments that a process made.
int segmentsMadeBy(const std::string& process)
{
    std::ifstream table{"/proc/sysvipc/shm"};
    int count = 0;
    for (std::string key, id, mode, size, maker, rest;
         table >> key >> id >> mode >> size >> maker && getline(table, rest);)
        count += maker == process;
    return count;
}

void useAndClose(const std::string& name)
{
    NamedMutex mutex = mutexNamed(name);
    const std::scoped_lock guard{mutex};
    SharedSection section = sectionNamed(name);
    section.map(SharedSection::Access::write)[0] = 1;
}

TEST(LinuxObjects, ManyRoundsLeaveMemoryDescriptorsAndMappingsFlat)
{
    const auto descriptors = [] { return std::distance(fs::directory_iterator{"/proc/self/fd"}, {}); };
    const std::string name = ownWord("rounds");
    useAndClose(name);
    const auto descriptorsBefore = descriptors();
    const std::size_t heapBefore = mallinfo2().uordblks;

    constexpr int kRounds = 5000;
    for (int round = 0; round < kRounds; ++round)
        useAndClose(name);

    EXPECT_LT(mallinfo2().uordblks, heapBefore + kRounds) << "less than a byte a round";
    EXPECT_EQ(descriptors(), descriptorsBefore);
    EXPECT_EQ(segmentsMadeBy(std::to_string(processId())), 0) << "a mapping would keep its segment";
    EXPECT_THAT(filesWith(name), IsEmpty());
}

int churnUntilKilled(const Arguments& arguments)
{
    const std::string process = std::to_string(processId());
    SharedSection kept = sectionNamed(arguments.at(0) + "kept" + process);
    tellParent(process);
    for (;;)
        useAndClose(arguments.at(0) + process);
}
const Role kChurner{"churner", churnUntilKilled};

TEST(LinuxObjects, KilledProcessesLeaveNothingOnceAnotherHasStarted)
{
    const std::string word = ownWord("swept");
    const SharedSection live = sectionNamed(word + "live");
    std::vector<std::string> killed;
    for (int i = 0; i < 40; ++i) {
        ChildProcess child{kChurner, {word}};
        killed.push_back(child.hear());
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }

    ChildProcess next{kHolder, {ownName("next")}};
    next.tell("end");
    ASSERT_EQ(next.wait(), 0);
    EXPECT_EQ(filesWith(word).size(), 1U) << "the live one";
    for (const std::string& process : killed)
        EXPECT_EQ(segmentsMadeBy(process), 0);
}

int holdSection(const Arguments& arguments)
{
    const SharedSection section = sectionNamed(arguments.at(0));
    tellParent(std::to_string(processId()));
    hearParent();
    return 0;
}
const Role kSectionHolder{"section", holdSection};

TEST(LinuxObjects, TheMemoryOfASectionIsFreedByTheKillItself)
{
    ChildProcess child{kSectionHolder, {ownName("content")}};
    const std::string process = child.hear();
    EXPECT_EQ(segmentsMadeBy(process), 1);
    child.kill();
    EXPECT_EQ(segmentsMadeBy(process), 0);
}

TEST(LinuxObjects, ATruncatedNameHarmsNoHolderAndReachesNoOtherMemory)
{
    const std::string name = ownWord("damaged");
    for (const std::uintmax_t size : {0, 8, 4096}) {
        ChildProcess child{kSectionHolder, {name}};
        child.hear();
        {
            SharedSection held = SharedSection::open(name);
            const fs::path file = filesWith(name).at(0);
            std::error_code sweptMeanwhile;
            resize_file(file, std::min<std::uintmax_t>(size, 8));
            resize_file(file, size, sweptMeanwhile);
            held.map(SharedSection::Access::write).back() = 1;
        }
        EXPECT_FALSE(SharedSection::open(name));
        EXPECT_EQ(sectionNamed(name).map(SharedSection::Access::read).back(), 0);
    }
}

TEST(LinuxObjects, AForkedChildThatEndsItsCopiesTakesNothingFromItsParent)
{
    const std::string name = ownWord("forked");
    auto mutex = std::make_unique<NamedMutex>(name + " mutex", NamedMutex::Security::open);
    auto section = std::make_unique<SharedSection>(sectionNamed(name));
    ASSERT_TRUE(mutex->lock());
    const pid_t child = fork();
    if (child == 0) {
        mutex.reset();
        section.reset();
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(filesWith(name).size(), 2U);
    EXPECT_FALSE(isFree(name + " mutex"));
    mutex->unlock();
}

TEST(LinuxObjects, AnotherUserSeesNothingAndTrustsOnlyAFolderOfItsOwn)
{
    constexpr uid_t kUnusedUsers = 3'000'000;
    const uid_t other = kUnusedUsers + processId();
    const std::string name = ownName("private");
    ChildProcess holder{kSectionHolder, {name}};
    holder.hear();
    if (geteuid() != 0 || seteuid(other) != 0)
        GTEST_SKIP() << "only root can act as another user";
    EXPECT_FALSE(SharedSection::open(name));
    const fs::path folder = objectFolder();
    EXPECT_EQ(status(folder).permissions(), fs::perms::owner_all);
    ASSERT_EQ(seteuid(0), 0);

    const auto isRefused = [&] {
        EXPECT_EQ(seteuid(other), 0);
        const bool refused = !sectionNamed(name) && !mutexNamed(name).lock() &&
                             !mutexNamed(name).tryLockFor(std::chrono::hours{1});
        EXPECT_EQ(seteuid(0), 0);
        return refused;
    };
    permissions(folder, fs::perms::all);
    EXPECT_TRUE(isRefused()) << "open to all";
    EXPECT_EQ(chown(folder.c_str(), 0, 0), 0);
    EXPECT_TRUE(isRefused()) << "someone else's";

    const fs::path target = folder.string() + "-target";
    EXPECT_EQ(chown(folder.c_str(), other, 0), 0);
    permissions(folder, fs::perms::owner_all);
    rename(folder, target);
    create_directory_symlink(target, folder);
    EXPECT_TRUE(isRefused()) << "a link";
    remove(folder);
    remove_all(target);
}

}  // namespace
}  // namespace qk::test

#endif
