#include "platform/Module.h"
#include "Objects.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

namespace fs = std::filesystem;
using platform::Module;

fs::path probePath()
{
    return programPath().parent_path() / "platform-probe" / (std::string{"Probe"} + kLibrarySuffix);
}

TEST(Module, LoadsOnlyWhatAPathNamesAndKnowsItsOwnFolder)
{
    EXPECT_FALSE(Module{""});
    EXPECT_FALSE(Module{(testFolder() / "missing").string()});
    EXPECT_FALSE(Module{}.find<void()>("malloc"));
    EXPECT_EQ(platform::hostProgramPath(), programPath().string());
    EXPECT_EQ(platform::QK_GetModuleDir(), programPath().parent_path().string());

    const Module probe{probePath().string()};
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe.find<void()>("Missing"));
    std::string folder;
    probe.find<void QKAPI(std::string*)>("ProbeFolder")(&folder);
    EXPECT_EQ(folder, probePath().parent_path().string());
}

TEST(Module, ASecondCopyOfThisLayerSharesTheMutexesAndUnloadsCompletely)
{
    // Only a library that has really been unloaded notices that its file is gone.
    const fs::path copy = testFolder() / probePath().filename();
    copy_file(probePath(), copy);
    const std::string name = ownName("two copies");
    {
        const Module probe{copy.string()};
        const auto isFreeThere = probe.find<bool QKAPI(const char*)>("ProbeMutexIsFree");
        ASSERT_TRUE(isFreeThere);
        NamedMutex mutex = mutexNamed(name);
        ASSERT_TRUE(mutex.lock());
        EXPECT_TRUE(isFreeThere(name.c_str())) << "to its holder";
        EXPECT_FALSE(std::async(std::launch::async, isFreeThere, name.c_str()).get());
        mutex.unlock();
        EXPECT_TRUE(std::async(std::launch::async, isFreeThere, name.c_str()).get());
    }
    remove(copy);
    EXPECT_FALSE(Module{copy.string()});
}

TEST(Module, StringsComeFromTheLibraryInTheUsersLanguage)
{
    const std::string suffix = kLibrarySuffix;
    const std::string standard = "TZC00001" + suffix + " TZA00001" + suffix + " TZCFG00001.dat  ";
    const std::string simplified = "TZC30517" + suffix + " TZA30517" + suffix + " TZCFG30517.dat  ";
    const struct {
        const char* locale;
        [[maybe_unused]] WORD language;
        std::string names;
    } cases[] = {
        {"zh_CN.UTF-8", 2052, simplified},
        {"zh_TW.UTF-8", 1028, standard},
        {"de_DE.UTF-8", 1031, standard},
        {"C.UTF-8", 1033, standard},
    };

    const Module probe{probePath().string()};
    for (const auto& c : cases) {
#ifdef _WIN32
        SetThreadLocale(c.language);
        SetThreadUILanguage(c.language);
#else
        setEnvironment("LC_ALL", c.locale);
#endif
        std::string names;
        for (const unsigned id : {65530, 65531, 65532, 65000}) {
            std::string name;
            probe.find<void QKAPI(unsigned, std::string*)>("ProbeString")(id, &name);
            names += name + ' ';
        }
        EXPECT_EQ(names, c.names) << c.locale;
    }
}

}  // namespace
}  // namespace qk::test
