// Loading and unloading the library, and binding its transport.
#include "platform/SharedSection.h"
#include "support/LogWatch.h"
#include "support/Process.h"
#include "support/scripted/Call.h"
#include "support/scripted/Installation.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace qk::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

/// A handle that could not be closed; kept so that it is not taken for a leak.
HANDLE volatile stillOpen = nullptr;

/// Goes through every entry point that the library uses, and names the first function that fails.
std::pair<std::string, DWORD> firstFailure(const Installation& copy, Script& script)
{
    script.exchanges = {{"00A4 0000 02 3F00"}};
    script.events = {{kReader, QK_DEVICE_INSERT}};
    HANDLE card = nullptr;
    char name[64] = {};
    DWORD size = sizeof name;
    DWORD number = 0;

    using Step = std::pair<std::string, std::function<DWORD()>>;
#define STEP(function, ...) Step(#function, [&] { return EXPORT(copy, function)(__VA_ARGS__); })
    const Step steps[] = {
        STEP(QKConnectDev, kReader, &card),
        STEP(QKBeginTransaction, card),
        STEP(QKEndTransaction, card),
        STEP(QKReset, card),
        STEP(QKWaitForDevEvent, name, &size, &number),
        STEP(QKGetDevState, kReader, &number),
        STEP(QKSetDevChgEvent, kReader, name, name, name, name),
        STEP(QKSetDevChgEventParam, name, name, name, name),
        STEP(QKGetConfigValueInt, name, &number, name, name),
        STEP(QKGetConfigValueString, name, name, name, name),
        STEP(QKSetConfigValueInt, name, name, name, name),
        STEP(QKSetConfigValueString, name, name, name, name),
    };
#undef STEP

    std::pair<std::string, DWORD> failure;
    for (const auto& [function, step] : steps) {
        if (const DWORD result = step(); result != 0) {
            failure = {function, result};
            break;
        }
    }
    if (const DWORD result = card ? EXPORT(copy, QKDisconnectDev)(card) : 0; result != 0) {
        failure = {"QKDisconnectDev", result};
        stillOpen = card;
    }
    return failure;
}

bool usesLibcrypto(const Installation& copy)
{
    const Bytes key = fromHex("133457799BBCDFF1");
    Bytes block = fromHex("0123456789ABCDEF");
    Bytes digest(20);
    DWORD digestLength = lengthOf(digest);
    mncsp_rsa_st pair{};
    return EXPORT(copy, QKDESEcb)(key.data(), 8, ENCRYPT_MODE, Bytes{block}.data(), 8, block.data()) == 0 &&
           block == fromHex("85E813540F0AB405") &&
           EXPORT(copy, QKHashData)(QK_HASH_SHA1, bytesOf("abc").data(), 3, digest.data(), &digestLength) ==
               0 &&
           digest == fromHex("A9993E364706816ABA3E25717850C26C9CD0D89D") &&
           EXPORT(copy, QKGenRSASoft)(&pair, 1024) == 0;
}

/// Loads, uses and frees the library twice, also on a thread that outlives it, and ends with it loaded or
/// not.
int reloadingHost(const Arguments& ending)
{
    static Installation& copy = *new Installation;
    TransportFile transport{copy.folder};
    bool works = true;
    const auto useOnce = [&] {
        works = works && copy.load() == 0 && firstFailure(copy, transport.script()).first.empty() &&
                usesLibcrypto(copy);
    };
    std::thread{[&] {
        useOnce();
        copy.free();
    }}.join();
    useOnce();
    if (ending.at(0) == "freed")
        copy.free();
    return works ? 0 : 1;
}

const Role kReloadingHost{"reloading-host", reloadingHost};

/// Has the library cache the containers of the token with that serial, frees it, and stays.
int cachingHost(const Arguments& serial)
{
    Installation copy;
    TransportFile transport{copy.folder};
    Script& script = transport.script();
    script.serial = fromHex(serial.at(0));
    script.exchanges = {{"00A4 0000 02 3F00"},
                        {"00A4 0000 02 6F04"},
                        {"00A4 0200 02 7F02"},
                        {"00B0 0000 28", toHex(Bytes(40)) + "9000"}};
    HANDLE card = nullptr;
    DWORD count = 0;
    copy.load();
    EXPORT(copy, QKConnectDev)(kReader, &card);
    const DWORD result = EXPORT(copy, QKGetContainerNum)(card, &count);
    copy.free();

    tellParent(std::to_string(result));
    hearParent();
    return 0;
}

const Role kCachingHost{"caching-host", cachingHost};

/// The log of a load, which begins before any LogWatch can. With `freed`, the log ends with the unload.
std::string logOfLoading(Installation& copy, DWORD expected = 0, bool freed = false)
{
    const fs::path logs = testFolder() / "log";
    for (const auto& earlier : fs::directory_iterator{logs})
        remove(earlier.path());
    EXPECT_EQ(copy.load(), expected);
    if (freed)
        copy.free();

    std::ostringstream text;
    text << std::ifstream{fs::directory_iterator{logs} -> path(), std::ios::binary}.rdbuf();
    return text.str();
}

void speakSimplifiedChinese()
{
#ifdef _WIN32
    constexpr LANGID kLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    SetThreadUILanguage(kLanguage);
    SetThreadLocale(kLanguage);
#else
    setEnvironment("LC_ALL", "zh_CN.UTF-8");
#endif
}

const Role kChineseHost{"chinese-host", [](const Arguments& transportName) {
                            speakSimplifiedChinese();
                            Installation copy;
                            const TransportFile transport{copy.folder, transportName.at(0)};
                            return copy.load() == 0 ? 0 : 1;
                        }};

TEST(StartUp, TheHostEndsCleanlyAfterLoadingTheLibraryTwice)
{
    // A libcrypto that the host shares keeps the context of every load.
    setEnvironment("LSAN_OPTIONS", "detect_leaks=0");
    EXPECT_EQ(ChildProcess(kReloadingHost, {"freed"}).wait(), 0);
    EXPECT_EQ(ChildProcess(kReloadingHost, {"loaded"}).wait(), 0);
}

TEST(StartUp, ASectionOutlastsTheLibraryInTheProcessThatMadeIt)
{
    const std::string serial = "C0FFEE00" + toHex(littleEndian(processId()));
    ChildProcess host{kCachingHost, {serial}};
    ASSERT_EQ(host.hear(), "0");
    EXPECT_TRUE(platform::SharedSection::open("con_info_" + serial));
}

TEST(StartUp, TakesTheTransportFromItsOwnFolderElseFromTheSystemFolder)
{
    const TransportFile installed{systemFolder()};
    Installation alone;
    EXPECT_THAT(logOfLoading(alone), HasSubstr("szVXCPath = " + installed.path.string() + "\r\n"));
    alone.free();

    Installation accompanied;
    const TransportFile beside{accompanied.folder};
    const std::string log = logOfLoading(accompanied);
    std::size_t at = 0;
    for (const std::string& line :
         Arguments{"Function_Init in", "szVXCPath = " + beside.path.string(),
                   "szCSPApiPath = " + programPath().string(), "Vantorel Version [5.0.2013.0520]",
                   "Function_Init dwRet = 0x00 \n"}) {
        at = log.find(line + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << line << " is missing from\n" << log;
    }

    const LogWatch ending;
    accompanied.free();
    EXPECT_THAT(ending.linesOf("Function_Finalize"),
                ElementsAre("Function_Finalize ", "Function_Finalize Ret OK "));
}

TEST(StartUp, TheTransportsDependenciesComeFromItsFolderAndNeverFromTheCurrentOne)
{
    if (!kOnWindows)
        GTEST_SKIP() << "the Linux loader never looks in the current folder";
    const fs::path built = programPath().parent_path() / "dependent-transport";
    const fs::path dependency = built / "Dependency.dll";
    const fs::path current = testFolder() / "current";
    create_directory(current);
    copy_file(dependency, current / dependency.filename());
    const fs::path before = fs::current_path();
    fs::current_path(current);

    // A library that is loaded already would answer for its name, so the refusal comes first.
    const struct {
        bool beside;
        DWORD result;
    } cases[] = {{false, QK_ERR_TRANSPORT_LOAD}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside ? "beside the transport" : "only in the current folder");
        Installation copy;
        copy_file(built / "TZC00001.dll", copy.folder / "TZC00001.dll");
        if (c.beside)
            copy_file(dependency, copy.folder / dependency.filename());
        EXPECT_EQ(copy.load(), c.result);
    }
    fs::current_path(before);
}

TEST(StartUp, FailsWithoutATransportOrARequiredEntry)
{
    EXPECT_EQ(Installation{}.load(), QK_ERR_TRANSPORT_LOAD);
    for (const char* entry : {"VXConnectDev", "VXListReaders"}) {
        Installation copy;
        const TransportFile transport{copy.folder, "TZC00001", entry};
        EXPECT_EQ(copy.load(), QK_ERR_TRANSPORT_LOAD) << entry;
    }
}

TEST(StartUp, AFailedStartUpTracesNoSuccessAndStillShutsDown)
{
    Installation bare;
    Installation incomplete;
    const TransportFile transport{incomplete.folder, "TZC00001", "VXListReaders"};
    const std::pair<Installation*, std::string> cases[] = {
        {&bare, ""},
        {&incomplete, "szVXCPath = " + transport.path.string() + "\r\n"},
    };
    for (const auto& [copy, found] : cases) {
        const std::string log = logOfLoading(*copy, QK_ERR_TRANSPORT_LOAD, true);
        SCOPED_TRACE(log);
        EXPECT_EQ(log.find("szVXCPath") != std::string::npos, !found.empty());
        EXPECT_THAT(log, HasSubstr(found));
        EXPECT_THAT(log, testing::Not(HasSubstr("Function_Init dwRet")));
        const auto in = log.find("Function_Init in\r\n");
        const auto finalize = log.find("Function_Finalize \r\n", in);
        ASSERT_NE(in, std::string::npos);
        ASSERT_NE(finalize, std::string::npos);
        EXPECT_NE(log.find("Function_Finalize Ret OK \n\r\n", finalize), std::string::npos);
    }
}

TEST(StartUp, ACallThatNeedsAMissingOptionalEntryIsNotSupported)
{
    const std::pair<const char*, const char*> needs[] = {
        {"VXTransmit", "QKConnectDev"},
        {"VXGetSerialNum", "QKConnectDev"},
        {"VXDisconnectDev", "QKDisconnectDev"},
        {"VXBeginTransaction", "QKBeginTransaction"},
        {"VXEndTransaction", "QKEndTransaction"},
        {"VXReset", "QKReset"},
        {"VXWaitForDevEvent", "QKWaitForDevEvent"},
        {"VXGetDevState", "QKGetDevState"},
        {"VXSetDevChgFunc", "QKSetDevChgEvent"},
        {"VXSetDevChgFuncParam", "QKSetDevChgEventParam"},
        {"QKGetConfigValueInt", "QKGetConfigValueInt"},
        {"QKGetConfigValueString", "QKGetConfigValueString"},
        {"QKSetConfigValueInt", "QKSetConfigValueInt"},
        {"QKSetConfigValueString", "QKSetConfigValueString"},
        {"VXGetATR", ""},
    };
    for (const auto& [entry, function] : needs) {
        SCOPED_TRACE(entry);
        Installation copy;
        TransportFile transport{copy.folder, "TZC00001", entry};
        ASSERT_EQ(copy.load(), 0U);
        EXPECT_THAT(firstFailure(copy, transport.script()),
                    testing::Pair(function, *function ? QK_ERR_NOT_SUPPORTED : 0));
    }
}

TEST(StartUp, SimplifiedChineseHasATransportNameOfItsOwn)
{
    EXPECT_EQ(ChildProcess(kChineseHost, {"TZC30517"}).wait(), 0);
    EXPECT_EQ(ChildProcess(kChineseHost, {"TZC00001"}).wait(), 1);
}

TEST(StartUp, TheErrorLevelAloneShowsOnlyTheLongErrorLines)
{
    const fs::path settings = systemFolder() / "mnlog.dat";
    const auto usualSize = file_size(settings);
    std::ofstream{settings, std::ios::app} << "levelfilter=2\n";
    Installation copy;
    TransportFile transport{copy.folder};
    const DWORD loaded = copy.load();
    resize_file(settings, usualSize);
    ASSERT_EQ(loaded, 0U);

    Script& script = transport.script();
    HANDLE device = &script.connections.emplace_back();
    script.failures["VXTransmit"] = 5;
    const LogWatch log;
    EXPORT(copy, ZOR_SelMF)(nullptr);
    EXPORT(copy, ZOR_SelMF)(device);
    EXPORT(copy, ZOR_SelEF)(device, 1);
    EXPECT_THAT(log.linesOf("ZOR_SelMF"), ElementsAre("return ERROR dwRet = 5 , = 0x5"));
    EXPECT_THAT(log.linesOf("ZOR_SelEF"), ElementsAre());
}

}  // namespace
}  // namespace qk::test
