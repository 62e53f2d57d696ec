// The layout of each kind of line, and the file that they go to.
#include "log/mnlog_Lines.h"
#include "log/mnlog_Output.h"
#include "platform/LogFiles.h"
#include "support/Bytes.h"
#include "support/LogSettings.h"

#include <gmock/gmock.h>

#include <ctime>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qk::test {
namespace {

namespace fs = std::filesystem;

// Names the calling thread, so it has to be called on the thread that writes the line.
std::string callersIds()
{
#ifdef _WIN32
    const auto thread = GetCurrentThreadId();
#else
    const auto thread = gettid();
#endif
    return "Proc id(" + std::to_string(processId()) + ") Thr id(" + std::to_string(thread) + ')';
}

/// A log with that extra detail.
struct Log {
    explicit Log(const std::string& detail) : settings{"exdetail=" + detail} {}

    // Members are built in this order: the settings must be in place before the configuration
    // reads them, and the lines need the configuration.
    Settings settings;
    mnlog_Config config;
    mnlog_Lines lines{config};
};

TEST(LogLines, FollowTheExtraDetail)
{
    // Bit 0 of the detail adds the ids, shown as IDS. Bit 1 adds the file and a line number of at
    // least three digits, but only to trace lines. In a trace the ids stand directly before the
    // text, without a space.
    const struct {
        const char *detail, *trace, *entry, *dump;
    } cases[] = {
        {"0", "[T] Fn n = 5\r\n", "[T] Fn entry\r\n", "[T]  Buffer data\r\n"},
        {"1", "[T] Fn IDSn = 5\r\n", "[T] IDS Fn entry\r\n", "[T] IDS BUFFER data\r\n"},
        {"2", "[T] File.cpp Fn line:007 n = 5\r\n", "[T] Fn entry\r\n", "[T]  Buffer data\r\n"},
        {"3", "[T] File.cpp Fn line:007 IDSn = 5\r\n", "[T] IDS Fn entry\r\n", "[T] IDS BUFFER data\r\n"},
    };
    for (const auto& c : cases) {
        Log log{c.detail};
        const TraceArg values[] = {5};
        // Both separators count on each platform, whichever comes last, so the two calls must give
        // the same line.
        log.lines.writeTrace({"src\\core/File.cpp", "Fn", 7}, "n = %d", values);
        log.lines.writeTrace({"src/core\\File.cpp", "Fn", 7}, "n = %d", values);
        log.lines.writeFunctionEvent("Fn", "entry");
        log.lines.writeDump("data", fromHex("0AF1"));
        EXPECT_EQ(Settings::written(),
                  std::string{c.trace} + c.trace + c.entry + c.dump + "0a f1 \r\nEnd Buffer.\r\n");
    }
}

TEST(LogLines, CarryTheLocalTimeAndTheCallersIds)
{
    const auto now = [] {
        const std::time_t seconds = std::time(nullptr);
        const std::tm local = *std::localtime(&seconds);
        // Month and day are not padded, while hour and minute have two digits. The seconds are
        // left out, so that only a change of minute can matter.
        char text[80];
        std::snprintf(text, sizeof text, "[%d-%d-%d %02d:%02d:", 1900 + local.tm_year, 1 + local.tm_mon,
                      local.tm_mday, local.tm_hour, local.tm_min);
        return testing::HasSubstr(text);
    };
    Log log{"1"};
    // Taken before and after the writing, because the minute may change in between; either of the
    // two will do.
    const auto before = now();
    log.lines.writeFunctionEvent("Fn", "exit");
    const std::string text = contentOf(Settings::log());
    EXPECT_THAT(text, testing::AnyOf(before, now()));
    EXPECT_THAT(text, testing::EndsWith("] " + callersIds() + " Fn exit\r\n"));
}

TEST(LogLines, ATextTooLongIsCutAndMarked)
{
    for (const bool withIds : {false, true}) {
        Log log{withIds ? "1" : "0"};
        // The ids take their room from the text, so with them the longest text is shorter by just
        // their length.
        const std::string longest(3640 - (withIds ? callersIds().size() : 0) - 21, 'x');
        // The first text just fits. The second is one character longer, loses that character and
        // gets the mark directly before the line end.
        for (const std::string& text : {longest, longest + 'y'}) {
            const TraceArg values[] = {text};
            log.lines.writeTrace({"File.cpp", "Fn", 1}, "%s", values);
        }
        const std::string line = (withIds ? "[T] Fn IDS" : "[T] Fn ") + longest;
        EXPECT_EQ(Settings::written(), line + "\r\n" + line + "log text too long!!!\r\n");
    }
}

TEST(LogLines, LongNamesAreCutAndLeaveRoomForTheText)
{
    Log log{"0"};
    const std::string name(5000, 'n');
    log.lines.writeTrace({"File.cpp", name.c_str(), 1}, "text", {});
    log.lines.writeFunctionEvent(name.c_str(), "entry");

    std::vector<std::size_t> lengths;
    std::istringstream content{contentOf(Settings::log())};
    for (std::string line; getline(content, line);)
        lengths.push_back(line.size() + 1);
    // The first line holds the settings and may have any length. In the others, all that precedes
    // the text is cut to 255 characters; then come the 4 of "text", if there is one, and the 2 of
    // the line end.
    EXPECT_THAT(lengths, testing::ElementsAre(testing::_, 255 + 4 + 2, 255 + 2));
}

TEST(LogLines, ADumpHasRowsOf64Bytes)
{
    // A full row has no space at its end, whereas a row that is not full keeps the one after its
    // last byte. Exactly 64 bytes must not start a second row.
    std::string row = "ab";
    for (int i = 1; i < 64; ++i)
        row += " ab";

    Log log{"0"};
    log.lines.writeDump("full", Bytes(64, 0xAB));
    log.lines.writeDump("more", Bytes(65, 0xAB));
    EXPECT_EQ(Settings::written(), "[T]  Buffer full\r\n" + row + "\r\nEnd Buffer.\r\n" +
                                       "[T]  Buffer more\r\n" + row + "\r\nab \r\nEnd Buffer.\r\n");
}

TEST(LogFile, IsMadeWhenMissingAndStartsAgainAbove10MiB)
{
    const fs::path file = testFolder() / "limit.log";
    EXPECT_TRUE(mnlog_WriteOut(kLogToFile, file.string(), "a"));
    // Replaces the content with exactly 10 MiB. That is not yet above the limit, so "b" is still
    // appended; "c" then finds the file one byte too large and starts it again.
    std::ofstream{file} << std::string(0xA00000, 'a');
    EXPECT_TRUE(mnlog_WriteOut(kLogToFile, file.string(), "b"));
    EXPECT_EQ(file_size(file), 0xA00001U);
    EXPECT_TRUE(mnlog_WriteOut(kLogToFile, file.string(), "c"));
    EXPECT_EQ(file_size(file), 1U);

    // A folder in the file's place and an empty path are both reported as failures.
    EXPECT_FALSE(mnlog_WriteOut(kLogToFile, testFolder().string(), "d"));
    EXPECT_FALSE(mnlog_WriteOut(kLogToFile, "", "d"));
}

TEST(LogFile, IsPrivateAndNotWrittenThroughAPlantedLink)
{
    if (kOnWindows)
        GTEST_SKIP() << "on Windows the folder's access list decides";
    const Log log{"1"};
    const fs::path file = Settings::log();
    EXPECT_EQ(status(Settings::folder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path victim = testFolder() / "victim";
    std::ofstream{victim} << "precious";
    for (const bool symbolic : {true, false}) {
        // The name must be free before a link can be made there.
        remove(file);
        symbolic ? create_symlink(victim, file) : create_hard_link(victim, file);
        // Writing must fail for both kinds of link, while createLogFile reports success for the
        // same path; neither may change the file behind the link.
        EXPECT_FALSE(mnlog_WriteOut(kLogToFile, file.string(), "text"));
        EXPECT_TRUE(platform::createLogFile(file.string(), "probe"));
        EXPECT_EQ(contentOf(victim), "precious");
    }

    const fs::path link = testFolder() / "link";
    create_directory_symlink(Settings::folder(), link);
    EXPECT_FALSE(platform::ensureFolder(link.string()));
    // With a slash at the end the system would follow the link to the real folder, so this
    // spelling needs a check of its own.
    EXPECT_FALSE(platform::ensureFolder(link.string() + '/'));
}

}  // namespace
}  // namespace qk::test
