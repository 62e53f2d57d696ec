// Listing, events, connections, and the calls that are only forwarded.
#include "support/LogWatch.h"
#include "support/scripted/WireTest.h"

extern "C" DWORD countReadersInC();

namespace qk::test {
namespace {

using namespace std::string_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

using Devices = WireTest;

const std::string kSuccessLine = "dwRet = 0 , 0x00000000 ";

TEST_F(Devices, ListingFollowsTheOutputBufferRule)
{
    script().readers = {"A", "BC"};
    std::string names(7, '?');
    DWORD count = 0;
    const auto list = [&](char* buffer, DWORD size) {
        const DWORD result = QKListReaders(buffer, &size, &count);
        EXPECT_EQ(size, 6U);
        return result;
    };

    EXPECT_EQ(list(nullptr, 0), 0U);
    EXPECT_EQ(count, 2U);
    EXPECT_THAT(script().arguments["VXListReaders"], ElementsAre(0));
    EXPECT_EQ(list(names.data(), 5), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(names, "???????");

    const LogWatch log;
    EXPECT_EQ(list(names.data(), 7), 0U);
    EXPECT_EQ(names, "A\0BC\0\0?"s);
    EXPECT_THAT(log.linesOf("QKListReaders"),
                ElementsAre("*pdwReaderNameLen [in] = 7, 0x00000007",
                            "*pdwReaderNameLen [out] = 6, 0x00000006", "*pdwReaderNum [out] = 2, 0x00000002",
                            kSuccessLine));
    EXPECT_EQ(countReadersInC(), 2U);
}

TEST_F(Devices, LengthsBeyondTheLibrarysBuffersAreNotBelieved)
{
    std::string buffer(4096, '?');
    DWORD size = lengthOf(buffer);
    DWORD other = 0;
    script().readers = {std::string(1023, 'R')};
    EXPECT_NE(QKListReaders(buffer.data(), &size, &other), 0U);

    size = lengthOf(buffer);
    script().events = {{kReader, QK_DEVICE_REMOVE, 65}};
    EXPECT_NE(QKWaitForDevEvent(buffer.data(), &size, &other), 0U);
    EXPECT_EQ(buffer, std::string(4096, '?'));
}

TEST_F(Devices, AnEventNamesItsReader)
{
    script().events = {{"Reader", QK_DEVICE_INSERT}, {"Reader", QK_DEVICE_REMOVE, 6}, {"Reader", 7}};
    std::string name = "????????";
    DWORD size = 6;
    DWORD event = 0;
    EXPECT_EQ(QKWaitForDevEvent(name.data(), &size, &event), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(size, 7U);
    EXPECT_EQ(name, "????????");
    EXPECT_THAT(script().arguments["VXWaitForDevEvent"], ElementsAre(64));

    // The transport need not count a terminator, and then none is copied or traced.
    const LogWatch log;
    EXPECT_EQ(QKWaitForDevEvent(name.data(), &size, &event), 0U);
    EXPECT_EQ(name, "Reader??");
    EXPECT_THAT(log.linesOf("QKWaitForDevEvent"),
                ElementsAre("*pdwDevNameLen [in] = 7, 0x00000007", "szDevName [out] = Reader",
                            "*pdwDevNameLen [out] = 6, 0x00000006", "*pdwEvent = QK_DEVICE_REMOVE",
                            kSuccessLine));

    size = 7;
    EXPECT_EQ(QKWaitForDevEvent(name.data(), &size, &event), 0U);
    EXPECT_EQ(name, "Reader\0?"s);
    EXPECT_THAT(log.linesOf("QKWaitForDevEvent"), Contains("*pdwEvent = 7 , 0x00000007"));
}

TEST_F(Devices, TheStateOfAReader)
{
    const LogWatch log;
    DWORD state = 0;
    EXPECT_EQ(QKGetDevState("Reader", &state), 0U);
    EXPECT_EQ(state, 0x20U);
    script().readerState = 0x10;
    EXPECT_EQ(QKGetDevState(nullptr, &state), 0U);
    EXPECT_THAT(log.linesOf("QKGetDevState"),
                ElementsAre("szReaderName = Reader", "*pdwState = QK_STATE_PRESENT", kSuccessLine,
                            "szReaderName = (null)", "*pdwState = QK_STATE_EMPTY", kSuccessLine));
}

TEST_F(Devices, NullPointersDoNotReachTheTransport)
{
    char name[64] = {};
    DWORD number = sizeof name;
    HANDLE handle = nullptr;
    const LogWatch log;
    for (const DWORD result :
         {QKListReaders(name, nullptr, &number), QKListReaders(name, &number, nullptr),
          QKWaitForDevEvent(nullptr, &number, &number), QKWaitForDevEvent(name, nullptr, &number),
          QKWaitForDevEvent(name, &number, nullptr), QKGetDevState("A", nullptr),
          QKConnectDev(nullptr, &handle), QKConnectDev("B", nullptr)})
        EXPECT_EQ(result, ERROR_INVALID_PARAMETER);
    EXPECT_THAT(log.lines(), ElementsAre("QKGetDevState szReaderName = A", "QKConnectDev szDevName = (null)",
                                         "QKConnectDev szDevName = B"));

    for (const auto function : {QKDisconnectDev, QKBeginTransaction, QKEndTransaction})
        EXPECT_EQ(function(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_THAT(script().calls, IsEmpty());
}

TEST_F(Devices, TheTransportsErrorsComeThrough)
{
    script().failures = {{"VXListReaders", 101},
                         {"VXWaitForDevEvent", 102},
                         {"VXGetDevState", 103},
                         {"VXConnectDev", 104},
                         {"VXDisconnectDev", 105}};
    char name[4] = {'f', 'u', 'l', 'l'};
    DWORD size = sizeof name;
    DWORD number = 0;
    HANDLE handle = nullptr;
    EXPECT_EQ(QKListReaders(name, &size, &number), 101U);
    EXPECT_EQ(QKWaitForDevEvent(name, &size, &number), 102U);
    EXPECT_EQ(QKGetDevState(kReader, &number), 103U);
    EXPECT_EQ(QKConnectDev(kReader, &handle), 104U);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(QKDisconnectDev(card), 105U) << "and the handle stays valid, for the fixture to close";
}

TEST_F(Devices, ConnectingAcceptsABlankToken)
{
    script().serial = fromHex("0AF1000000000099");
    expect({{"00A4 0000 02 3F00", "6A81"}});
    const LogWatch log;
    HANDLE second = nullptr;
    ASSERT_EQ(QKConnectDev(kOtherReader, &second), 0U);
    EXPECT_EQ(*static_cast<HANDLE*>(second), &script().connections.back());
    EXPECT_EQ(QKDisconnectDev(second), 0U);

    EXPECT_THAT(script().calls,
                ElementsAre("VXConnectDev", "VXTransmit", "VXGetSerialNum", "VXDisconnectDev"));
    EXPECT_THAT(log.linesOf("QKConnectDev"),
                ElementsAre("szDevName = "s + kOtherReader, "before CreateMutex_SD",
                            "after WaitForSingleObject", StartsWith("g_dwConnectNum = "),
                            StartsWith("*phCard [out] = 0x"), kSuccessLine));
    EXPECT_THAT(log.linesOf("QK_AddCachedFlag"), ElementsAre("pszDeviceName [in] = "s + kOtherReader + ' ',
                                                             "pszDeviceSerial [in] = 0AF1000000000099 "));
    EXPECT_THAT(log.linesOf("QKDisconnectDev"),
                ElementsAre(StartsWith("hCard = 0x"), StartsWith("g_dwConnectNum = "), kSuccessLine));
}

TEST_F(Devices, AFailedConnectionIsClosedOrHandedOut)
{
    HANDLE second = nullptr;
    expect({{"00A4 0000 02 3F00", "6F00"}});
    EXPECT_EQ(QKConnectDev(kReader, &second), QK_ERR_CARD_RESPONSE);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(script().connections.size(), 1U);

    expect({{"00A4 0000 02 3F00"}, {"00A4 0000 02 3F00"}});
    std::string inLowerCase = kReader;
    inLowerCase.front() = 's';
    EXPECT_EQ(QKConnectDev(inLowerCase.c_str(), &second), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(QKDisconnectDev(std::exchange(second, nullptr)), 0U);

    script().failures["VXGetSerialNum"] = kTransportError;
    EXPECT_EQ(QKConnectDev(kReader, &second), kTransportError);
    EXPECT_EQ(QKDisconnectDev(second), 0U);
    EXPECT_EQ(script().connections.size(), 1U);
}

TEST_F(Devices, ForwardersPassTheirArgumentsAndTheResultUnchanged)
{
    char text[] = "four";
    DWORD value = 0;
    const auto at = [](const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); };
    const std::pair<std::string, decltype(&QKSetConfigValueInt)> forwarders[] = {
        {"QKGetConfigValueString", QKGetConfigValueString},
        {"QKSetConfigValueInt", QKSetConfigValueInt},
        {"QKSetConfigValueString", QKSetConfigValueString},
        {"VXSetDevChgFuncParam", QKSetDevChgEventParam},
    };
    const LogWatch log;
    for (const auto& [entry, forwarder] : forwarders) {
        script().failures = {{entry, 5}};
        EXPECT_EQ(forwarder(text, &value, nullptr, text + 1), 5U) << entry;
        EXPECT_THAT(script().arguments[entry], ElementsAre(at(text), at(&value), 0, at(text + 1))) << entry;
    }

    EXPECT_EQ(QKGetConfigValueInt(text, nullptr, text + 1, text + 2), 0U);
    EXPECT_THAT(script().arguments["QKGetConfigValueInt"],
                ElementsAre(at(text), 0, at(text + 1), at(text + 2)));
    EXPECT_EQ(QKSetDevChgEvent(text, text + 1, text + 2, text + 3, nullptr), 0U);
    EXPECT_THAT(script().arguments["VXSetDevChgFunc"],
                ElementsAre(at(text), at(text + 1), at(text + 2), at(text + 3), 0));
    EXPECT_THAT(log.lines(),
                ElementsAre("QKSetDevChgEventParam dwRet = 5 , 0x00000005 ",
                            "QKSetDevChgEvent szReaderName = four", "QKSetDevChgEvent " + kSuccessLine));
}

TEST_F(Devices, AConfigurationNumbersHexadecimalDigitsAreReadAsDecimal)
{
    const std::pair<DWORD, DWORD> cases[] = {
        {0, 0}, {0x10, 10}, {0x1A, 1}, {0xA, 0}, {0x12E4, 12}, {0x99999999, 99999999}, {0xF0000001, 0}};
    DWORD value = 0;
    for (const auto& [stored, delivered] : cases) {
        script().configValue = stored;
        EXPECT_EQ(QKGetConfigValueInt(nullptr, &value, nullptr, nullptr), 0U);
        EXPECT_EQ(value, delivered);
    }

    script().failures["QKGetConfigValueInt"] = kTransportError;
    value = 0x25;
    EXPECT_EQ(QKGetConfigValueInt(nullptr, &value, nullptr, nullptr), kTransportError);
    EXPECT_EQ(value, 25U);
}

}  // namespace
}  // namespace qk::test
