// Filters, output methods, the log lock and the name stack.
#include "log/mnlog.h"
#include "platform/System.h"
#include "support/Bytes.h"
#include "support/LogSettings.h"
#include "support/LogWatch.h"

#include <gmock/gmock.h>

#include <future>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qk::test {
namespace {

using testing::ElementsAre;

/// Makes what goes to the debugger a line to the parent.
void tellParentOfDebuggerOutput()
{
#ifdef _WIN32
    // On Windows, text for the debugger is raised as an exception whose second parameter points to
    // the text. Other exceptions are passed on to the next handler.
    AddVectoredExceptionHandler(TRUE, [](EXCEPTION_POINTERS* exception) WINAPI -> LONG {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        if (record.ExceptionCode != DBG_PRINTEXCEPTION_C)
            return EXCEPTION_CONTINUE_SEARCH;
        const std::string text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        if (!text.starts_with("success load"))
            tellParent(text.substr(0, text.find('\r')));
        // The exception counts as handled, as if a debugger had taken the text, and the program
        // goes on.
        return EXCEPTION_CONTINUE_EXECUTION;
    });
#else
    setEnvironment("QK_DEBUG", "1");
    // Joins the error output to the standard output, so that both arrive at the parent as one
    // stream.
    dup2(STDOUT_FILENO, STDERR_FILENO);
#endif
}

int writeEveryKindOfLine(const Arguments&)
{
    // Comes before the first use of the log, because the test expects the settings line at the
    // debugger too.
    tellParentOfDebuggerOutput();
    const mnlog_FuncTracer function{"Fn"};
    Tracer{"Fn"}.trace("ordinary");
    // Not through Tracer, which would not even start the line.
    mnlog_SetContext("File.cpp", "Fn", 1);
    mnlog_Trace(MNLOG_LEVEL::cacheDetail, "detail", {});
    // From another thread, which gets nowhere if a filtered line has kept the lock.
    std::jthread{[] { mnlog_TraceBuffer(MNLOG_LEVEL::error, "data", fromHex("0A")); }}.join();
    return 0;
}
const Role kWriter{"writer", writeEveryKindOfLine};

TEST(Log, SettingsChooseTheLinesAndWhereTheyGo)
{
    const std::string entry = "[T] Fn entry\r\n";
    const std::string ordinary = "[T] Fn ordinary\r\n";
    const std::string detail = "[T] Fn detail\r\n";
    const std::string dump = "[T]  Buffer data\r\n0a \r\nEnd Buffer.\r\n";
    const std::string exit = "[T] Fn exit\r\n";
    // Output method 1 is the debugger, 2 the file and 3 both. In the level filter, bit 0 lets the
    // detail line through: e drops it, and 1 keeps it but drops the ordinary line and the dump.
    // Entry and exit lines pass even with filter 0.
    const struct {
        std::string settings, file, debugger;
    } cases[] = {
        {"outputmethod=1", "", entry + ordinary + detail + dump + exit},
        {"outputmethod=2\nlevelfilter=e", entry + ordinary + dump + exit, ""},
        {"outputmethod=3\nlevelfilter=1", entry + detail + exit, entry + detail + exit},
        {"outputmethod=2\nlevelfilter=0", entry + exit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const Settings settings{c.settings + "\nexdetail=0"};
        ChildProcess child{kWriter};
        // Takes the settings line off the stream, so that the loop below sees only the lines of
        // the role.
        EXPECT_EQ(child.hear().starts_with("LevelFilter:"), !c.debugger.empty());
        std::string debugger;
        // An empty line marks the end. The carriage return is cut off and the full line end put
        // back, so that the comparison is the same on each platform.
        for (std::string line; !(line = child.hear()).empty();)
            debugger += line.substr(0, line.find('\r')) + "\r\n";
        EXPECT_EQ(child.wait(), 0);
        EXPECT_EQ(generalised(debugger), c.debugger);
        EXPECT_EQ(Settings::written(), c.file);
    }
}

int traceUnreadableValues(const Arguments&)
{
    // An address that cannot be read but is not null, so a test for null in the log would not hide
    // an access to it.
    const auto* unreadable = reinterpret_cast<const char*>(0x10);
    const mnlog_FuncTracer function{unreadable};
    Tracer{unreadable, unreadable}.trace("%s %s", Hex{unreadable, 8}, unreadable);

    const TraceArg values[] = {Hex{unreadable, 8}};
    mnlog_SetContext(unreadable, unreadable, 1);
    // The exit code is 0 only if both calls return 0.
    return static_cast<int>(
        mnlog_Trace(MNLOG_LEVEL::trace, unreadable, values) |
        mnlog_TraceBuffer(MNLOG_LEVEL::trace, unreadable, {reinterpret_cast<const BYTE*>(unreadable), 8}));
}
const Role kUnreadableWriter{"unreadable", traceUnreadableValues};

TEST(Log, WithOutputMethod0NothingIsFormattedOrRendered)
{
    // The highest detail asks for file, function and ids, so each argument would be needed if a
    // line were built.
    const Settings settings{"outputmethod=0\nexdetail=3"};
    EXPECT_EQ(ChildProcess{kUnreadableWriter}.wait(), 0) << "reading any of its arguments would crash it";
    EXPECT_EQ(file_size(Settings::log()), 0U);
}

// Exit code 1 means that the first use changed the last error, and 2 that a use without the log
// folder did.
int watchLastError(const Arguments&)
{
    const DWORD marker = 4711;
    platform::setLastError(marker);
    const auto useEveryEntryPoint = [] {
        mnlog_Start();
        // Its exit line is written when the lambda returns, so that is covered by the check as
        // well.
        const mnlog_FuncTracer function{"Fn"};
        Tracer{}.trace("text");
        mnlog_TraceBuffer(MNLOG_LEVEL::trace, "data", std::array<BYTE, 1>{});
    };
    useEveryEntryPoint();
    if (platform::lastError() != marker)
        return 1;

    remove_all(Settings::folder());
    platform::setLastError(marker);
    useEveryEntryPoint();
    return platform::lastError() == marker ? 0 : 2;
}
const Role kErrorKeeper{"keeper", watchLastError};

TEST(Log, KeepsTheLastErrorOnFirstUseAndWhenTheFileCannotBeWritten)
{
    const Settings settings{""};
    EXPECT_EQ(ChildProcess{kErrorKeeper}.wait(), 0);
}

int traceAtExit(const Arguments&)
{
    // Functions registered for the exit run in reverse order, so this one, registered before the
    // log starts, runs after whatever the log has set up for its own end.
    std::atexit([] { const mnlog_FuncTracer function{"Late"}; });
    mnlog_Start();
    return 0;
}
const Role kLateWriter{"late", traceAtExit};

TEST(Log, ACallAfterItsEndIsIgnored)
{
    const Settings settings{""};
    EXPECT_EQ(ChildProcess{kLateWriter}.wait(), 0);
    EXPECT_EQ(Settings::written(), "");
}

/// This process's own log, which has the default filters.
class RunningLog : public testing::Test {
protected:
    // Runs once before the first fixture is built, so the log has already started when a LogWatch
    // is made.
    static void SetUpTestSuite() { mnlog_Start(); }

    LogWatch log;
};

TEST_F(RunningLog, ATracerCarriesTheNameOfItsFunction)
{
    const Tracer tracer;
    // Called inside a lambda, whose own name must not appear in the line. The same value is
    // printed signed and as hexadecimal: 0x88000008 is -2013265912. The empty dump below succeeds
    // but leaves no line.
    [&] { tracer.traceNumber("dwRet = %d , 0x%08x ", 0x88000008); }();
    EXPECT_EQ(mnlog_TraceBuffer(MNLOG_LEVEL::trace, "empty", {}), 0U);
    EXPECT_THAT(log.lines(), ElementsAre("TestBody dwRet = -2013265912 , 0x88000008 "));
}

TEST_F(RunningLog, AnExitLineNamesWhatAnyThreadEnteredLast)
{
    std::optional<mnlog_FuncTracer> first{"First"};
    std::optional<mnlog_FuncTracer> second;
    // The thread is joined at once, so "Second" is surely entered after "First". The names form
    // one stack for all threads, so ending the first tracer takes "Second" off the top.
    std::jthread{[&] { second.emplace("Second"); }}.join();
    first.reset();
    second.reset();
    EXPECT_THAT(log.lines(), ElementsAre("First entry", "Second entry", "Second exit", "First exit"));
}

TEST_F(RunningLog, LinesOfSeveralThreadsStayWhole)
{
    constexpr int kLines = kOnWindows ? 50 : 500;
    const std::pair<const char*, BYTE> writers[] = {{"A", 0xAA}, {"B", 0xBB}, {"C", 0xCC}};
    {
        // The inner scope joins the threads at its end, before the log is read.
        std::vector<std::jthread> threads;
        for (const auto& writer : writers) {
            threads.emplace_back([&] {
                for (int i = 0; i < kLines; ++i)
                    Tracer{writer.first}.trace("%s", Hex{Bytes(100, writer.second)});
            });
        }
    }
    // A hundred bytes of 0xAA print as 200 letters A, the writer's own name, so a piece of another
    // thread's line would stand out.
    for (const auto& writer : writers)
        EXPECT_EQ(log.linesOf(writer.first), std::vector(kLines, std::string(200, *writer.first)));
}

TEST_F(RunningLog, WithoutTheLockOnlyTheWaitingThreadsLoseTheirLines)
{
    // Takes the lock, and this thread keeps it until its mnlog_Trace below. Meanwhile the other
    // threads give up waiting.
    mnlog_SetContext("File.cpp", "Holder", 1);

    std::promise<void> contextFailed;
    std::promise<void> othersSucceeded;
    auto line = std::async(std::launch::async, [&] {
        platform::setLastError(4711);
        mnlog_SetContext("File.cpp", "Waiter", 1);
        EXPECT_EQ(platform::lastError(), 4711U);
        contextFailed.set_value();
        // Holds back until the main thread has the lock again. The trace must then fail, as its
        // context never got the lock, and must not release the lock that the other thread holds.
        othersSucceeded.get_future().wait();
        return mnlog_Trace(MNLOG_LEVEL::trace, "lost", {});
    });
    auto dump = std::async(std::launch::async,
                           [] { return mnlog_TraceBuffer(MNLOG_LEVEL::trace, "lost", Bytes(1)); });
    std::optional<mnlog_FuncTracer> function;
    // Entered on another thread, since this one holds the lock. The entry fails, so the exit at
    // the reset below must write nothing either.
    std::jthread{[&] { function.emplace("Lost"); }}.join();
    EXPECT_EQ(dump.get(), 0x80004005U);
    contextFailed.get_future().wait();
    EXPECT_EQ(mnlog_Trace(MNLOG_LEVEL::trace, "first", {}), 0U);

    mnlog_SetContext("File.cpp", "Holder", 1);
    othersSucceeded.set_value();
    EXPECT_EQ(line.get(), 0x80004005U);
    EXPECT_EQ(mnlog_Trace(MNLOG_LEVEL::trace, "second", {}), 0U);
    function.reset();

    EXPECT_THAT(log.lines(), ElementsAre("Holder first", "Holder second"));
    const std::string notes = contentOf(stateFolder() / "loglog.txt");
    // One note for each failed wait: the context, the dump and the function entry. The trace after
    // the failed context adds none.
    EXPECT_TRUE(std::regex_match(notes, std::regex{"(enter mutex failederror:\\d+\r\n){3}"})) << notes;
}

TEST_F(RunningLog, GoesOnAfterAThreadEndedWithTheLock)
{
    // The thread ends between the context and its text. The next writer must still get the lock,
    // and the unfinished line does not appear.
    std::jthread{[] { mnlog_SetContext("File.cpp", "Ended", 1); }}.join();
    Tracer{"Next"}.trace("text");
    EXPECT_THAT(log.lines(), ElementsAre("Next text"));
}

}  // namespace
}  // namespace qk::test
