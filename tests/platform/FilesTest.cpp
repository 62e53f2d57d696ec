#include "platform/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qk::test {
namespace {

TEST(Files, PathsHaveOneSeparatorAndAnUnknownFolderGivesNone)
{
    const std::string separator = kOnWindows ? "\\" : "/";
    EXPECT_EQ(platform::joinPath("a", "b"), "a" + separator + "b");
    EXPECT_EQ(platform::joinPath("a" + separator, "b"), "a" + separator + "b");
    EXPECT_EQ(platform::joinPath("", "b"), "");

    EXPECT_EQ(platform::systemFolder(), systemFolder().string());
    EXPECT_TRUE(platform::fileExists(programPath().string()));
    EXPECT_FALSE(platform::fileExists(testFolder().string()));
    EXPECT_FALSE(platform::fileExists((testFolder() / "missing").string()));
}

TEST(Files, IniValuesAreReadAlikeOnBothSystems)
{
    const std::string path = (testFolder() / "values.ini").string();
    std::ofstream{path, std::ios::binary} << "early=before any section\r\n"
                                             "[other]\r\n"
                                             "plain=wrong section\r\n"
                                             "foreign=1\r\n"
                                             " [Main] \r\n"
                                             ";commented=1\r\n"
                                             "plainer=longer key\r\n"
                                             "plain=first\r\n"
                                             "plain=second\r\n"
                                             "\t SPACED \t= a b \t\n"
                                             "quoted=\" a \"\n"
                                             "halfquoted=\"a\n"
                                             "signs=a=b;c\n"
                                             "empty=\n"
                                             "long="
                                          << std::string(300, 'x')
                                          << "\n"
                                             "last=no line end";
    const struct {
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"plain", "first"},
        {"spaced", "a b"},
        {"quoted", " a "},
        {"halfquoted", "\"a"},
        {"signs", "a=b;c"},
        {"empty", ""},
        {"long", std::string(258, 'x')},
        {"last", "no line end"},
        {"early", std::nullopt},
        {"foreign", std::nullopt},
        {"commented", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::iniValue(path, "main", c.key), c.value) << c.key;

    EXPECT_FALSE(platform::iniValue(path, "missing", "plain"));
    for (const std::string& noFile : {path + ".missing", testFolder().string(), std::string{}})
        EXPECT_FALSE(platform::iniValue(noFile, "main", "plain")) << noFile;
}

}  // namespace
}  // namespace qk::test
