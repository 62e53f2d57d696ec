// The settings, and the choice and name of the log file.
#include "log/mnlog_Config.h"
#include "support/LogSettings.h"

#include <gmock/gmock.h>

#include <cstdlib>

namespace qk::test {
namespace {

namespace fs = std::filesystem;

const std::string kSeparator = kOnWindows ? "\\" : "/";

// Also checks that the file begins with the settings line, since a path alone would not prove that
// the log could be created there.
fs::path chosenFolder(const std::string& outputPath)
{
    const Settings settings{"outputpath=" + outputPath};
    const mnlog_Config config;
    EXPECT_THAT(contentOf(config.GetOutputPath()), testing::StartsWith("LevelFilter:"));
    return fs::path{config.GetOutputPath()}.parent_path();
}

TEST(LogConfig, WithoutASettingsFileTheDefaultsApply)
{
    const Settings settings{""};
    // The helper sets up the surroundings, and only then is its file taken away, so that the
    // defaults come from a missing file and not from an empty one.
    remove(Settings::file());
    const mnlog_Config config;
    const fs::path file = config.GetOutputPath();
    EXPECT_EQ(file.parent_path(), stateFolder() / "mnlog");
    EXPECT_EQ(contentOf(file),
              "LevelFilter:15, OutputPath:" + file.string() + ", OutputMethod:15, Exdetail:1\r\n");
}

TEST(LogConfig, NumbersAreHexadecimal)
{
    // Reading stops at the first character that is no digit, so "2 ; errors" gives 2, and a text
    // without digits gives 0. Nine digits do not fit into 32 bits and give the largest number.
    const struct {
        std::string text;
        DWORD number;
    } cases[] = {
        {"8", 8},    {"10", 16}, {"0x0000000e", 14},        {"0XAb", 0xAB}, {"2 ; errors", 2},
        {"none", 0}, {"", 0},    {"123456789", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const Settings settings{"levelfilter=" + c.text + "\noutputmethod=" + c.text +
                                "\nexdetail=" + c.text};
        const mnlog_Config config;
        EXPECT_THAT((std::array{config.GetLevelFilter(), config.GetOutputMethod(), config.GetExdetail()}),
                    testing::Each(c.number))
            << c.text;
    }
}

// Runs in the child process. The test reads the two lines in this order, first the process id and
// then the file name.
int tellLogName(const Arguments&)
{
    tellParent(std::to_string(processId()));
    tellParent(fs::path{mnlog_Config{}.GetOutputPath()}.filename().string());
    return 0;
}
const Role kNamer{"namer", tellLogName};

TEST(LogConfig, TheFileIsNamedAfterTheHostProgram)
{
    const Settings settings{""};
    // The name ends at the first dot and is cut to ten characters: "averylongname" becomes
    // "averylongn".
    const struct {
        const char *program, *baseName;
    } cases[] = {
        {"averylongname.exe", "averylongn"},
        {"iexplore.two.exe", "iexplore"},  // without the browser's own folder, it logs like any other
    };
    for (const auto& c : cases) {
        // The name comes from the running program, so the child is started from a copy of this one
        // under another name.
        copy_file(programPath(), testFolder() / c.program);
        ChildProcess child{kNamer, {}, testFolder() / c.program};
        // Takes the child's first line, the process id, into the pattern, so it must come before
        // the call that reads the file name.
        const std::string pattern = std::string{"mnlog"} + c.baseName + R"(\d{1,5}_)" + child.hear() +
                                    R"(_20\d\d-\d\d-\d\d_\d\d-\d\d-\d\d\.log)";
        const std::string name = child.hear();
        EXPECT_TRUE(std::regex_match(name, std::regex{pattern})) << name;
    }
}

TEST(LogConfig, LoadsWithinOneSecondKeepTheirLogsAndLeaveTheHostsRandomNumbersAlone)
{
    const Settings settings{""};
    // Notes the first number after a known seed and then seeds again. If a load drew a number or
    // set a seed of its own, the next draw would no longer give that first number.
    std::srand(1);
    const int expected = std::rand();
    std::srand(1);
    constexpr int kLoads = 10;
    for (int i = 0; i < kLoads; ++i)
        const mnlog_Config config;
    EXPECT_EQ(std::rand(), expected);
    // Two of the numbers may be the same by chance.
    EXPECT_GE(std::distance(fs::directory_iterator{Settings::folder()}, {}), kLoads - 2);
}

TEST(LogConfig, AFolderThatStartsWithADotLiesBelowTheCurrentOne)
{
    const fs::path before = fs::current_path();
    current_path(testFolder());
    // Read back, because the system may spell the folder differently from testFolder, for example
    // with links resolved.
    const fs::path here = fs::current_path();
    EXPECT_EQ(chosenFolder("." + kSeparator + "logs"), here / "logs");
    // Two dots count like one, so this does not climb to the parent folder, and the separator at
    // the end makes no difference.
    EXPECT_EQ(chosenFolder(".." + kSeparator + "logs" + kSeparator), here / "logs");
    EXPECT_EQ(chosenFolder("."), here);
    // The current folder belongs to the whole process, so later tests would otherwise start in the
    // wrong place.
    current_path(before);
}

TEST(LogConfig, FallsBackToTheDefaultThenTheTemporaryFolderThenNoFile)
{
    const fs::path standard = stateFolder() / "mnlog";
    // The folder "missing" does not exist, so "logs" cannot be made inside it.
    const std::string impossible = (testFolder() / "missing" / "logs").string();
    EXPECT_EQ(chosenFolder(""), standard);
    EXPECT_EQ(chosenFolder(impossible), standard);

    remove_all(standard);
    // A plain file under this name keeps the default folder from being made, which leaves the
    // temporary folder as the next choice.
    std::ofstream{standard} << "a file in the folder's place";
    const char* variable = kOnWindows ? "TMP" : "TMPDIR";
    const fs::path temporary = fs::temp_directory_path();
    setEnvironment(variable, testFolder().string());
    EXPECT_EQ(chosenFolder(impossible), testFolder());

    setEnvironment(variable, impossible);
    // Does without chosenFolder, which expects a log file with content, whereas here the path is
    // empty.
    const Settings settings{"outputpath="};
    EXPECT_EQ(mnlog_Config{}.GetOutputPath(), "");
    setEnvironment(variable, temporary.string());
    // Clears the way for later tests that need the default folder.
    remove(standard);
}

TEST(LogConfig, ALongSettingsLineIsCutBeforeItsLineEnd)
{
    const std::string folder = (testFolder() / "").string();
    // Fills the folder's path up to 180 characters. With the file name and the other settings the
    // line would pass 259 characters, so it is cut there and the two of the line end follow.
    const Settings settings{"outputpath=" + folder + std::string(180 - folder.size(), 'f')};
    const std::string line = contentOf(mnlog_Config{}.GetOutputPath());
    EXPECT_EQ(line.size(), 259U + 2);
    EXPECT_THAT(line, testing::EndsWith("\r\n"));
}

}  // namespace
}  // namespace qk::test
