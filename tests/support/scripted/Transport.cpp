// A transport library that has no hardware behind it, only a script.
#include "support/scripted/Script.h"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <utility>

using namespace qk::test;

namespace {

constexpr DWORD kDefaultListCapacity = 1024;

Script script;
std::mutex scriptLock;

std::uintptr_t asNumber(auto argument)
{
    if constexpr (std::is_pointer_v<decltype(argument)>)
        return reinterpret_cast<std::uintptr_t>(argument);
    else
        return argument;
}

DWORD fault(const std::string& description)
{
    script.faults.push_back(description);
    return kOffScript;
}

DWORD succeed()
{
    return 0;
}

/// Records a call, and runs its body unless the script has the entry point fail.
DWORD serve(const char* entry, auto body, auto... arguments)
{
    const std::scoped_lock lock{scriptLock};
    script.calls.emplace_back(entry);
    script.arguments[entry] = {asNumber(arguments)...};
    const auto failure = script.failures.find(entry);
    return failure != script.failures.end() ? failure->second : body();
}

DWORD serveDevice(const char* entry, auto body, HANDLE device, auto... arguments)
{
    const auto checkedBody = [&] {
        const auto isDevice = [&](const CosDevContext& context) { return &context == device; };
        if (std::none_of(script.connections.begin(), script.connections.end(), isDevice))
            return fault(std::string{entry} + " was given no open device handle");
        return body();
    };
    return serve(entry, checkedBody, device, arguments...);
}

void deliver(const auto& content, auto* buffer, DWORD* length, std::optional<DWORD> claimedLength = {})
{
    const DWORD capacity = std::exchange(*length, claimedLength.value_or(lengthOf(content)));
    std::copy_n(content.begin(), std::min({capacity, *length, lengthOf(content)}), buffer);
}

DWORD answer(const Bytes& command, BYTE* reply, DWORD* replyLength, DWORD* statusWord)
{
    if (script.exchanges.empty())
        return fault("sent " + toHex(command) + " after the script's end");
    const Exchange next = script.exchanges.front();
    script.exchanges.pop_front();

    if (command != next.command)
        return fault("sent " + toHex(command) + " in place of " + toHex(next.command));
    if (next.capacity && *next.capacity != *replyLength)
        return fault("offered " + std::to_string(*replyLength) + " bytes in place of " +
                     std::to_string(*next.capacity) + " for the reply to " + toHex(command));
    if (next.error != 0)
        return next.error;

    deliver(next.data, reply, replyLength, next.claimedLength);
    *statusWord = next.statusWord;
    return 0;
}

}  // namespace

Script* QKAPI GetScript()
{
    return &script;
}

DWORD QKAPI VXListReaders(char* pszNames, DWORD* pdwNamesLen, DWORD* pdwReaderNum)
{
    const auto list = [&] {
        std::string names;
        for (const std::string& reader : script.readers)
            names += reader + '\0';
        if (*pdwNamesLen == 0)
            *pdwNamesLen = kDefaultListCapacity;
        deliver(names + '\0', pszNames, pdwNamesLen);
        *pdwReaderNum = lengthOf(script.readers);
        return succeed();
    };
    return serve("VXListReaders", list, *pdwNamesLen);
}

DWORD QKAPI VXConnectDev(const char* szDevName, HANDLE* phDev)
{
    const auto connect = [&] {
        *phDev = &script.connections.emplace_back();
        return succeed();
    };
    return serve("VXConnectDev", connect, szDevName);
}

DWORD QKAPI VXDisconnectDev(HANDLE hDev)
{
    const auto disconnect = [&] {
        script.connections.remove_if([&](const CosDevContext& context) { return &context == hDev; });
        return succeed();
    };
    return serveDevice("VXDisconnectDev", disconnect, hDev);
}

DWORD QKAPI VXBeginTransaction(HANDLE hDev)
{
    return serveDevice("VXBeginTransaction", succeed, hDev);
}

DWORD QKAPI VXEndTransaction(HANDLE hDev)
{
    return serveDevice("VXEndTransaction", succeed, hDev);
}

DWORD QKAPI VXWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent)
{
    const auto report = [&] {
        if (script.events.empty())
            return fault("waited for an event after the script's last one");
        const DeviceEvent& next = script.events.front();
        deliver(next.reader + '\0', szDevName, pdwDevNameLen, next.claimedLength);
        *pdwEvent = next.kind;
        script.events.pop_front();
        return succeed();
    };
    return serve("VXWaitForDevEvent", report, *pdwDevNameLen);
}

DWORD QKAPI VXGetDevState(const char* szReaderName, DWORD* pdwState)
{
    const auto report = [&] {
        *pdwState = script.readerState;
        return succeed();
    };
    return serve("VXGetDevState", report, szReaderName);
}

DWORD QKAPI VXReset(HANDLE hDev, BYTE*, DWORD* pdwAtrLen)
{
    return serveDevice("VXReset", succeed, hDev, *pdwAtrLen);
}

DWORD QKAPI VXGetSerialNum(HANDLE hDev, BYTE* pbSerial)
{
    const auto report = [&] {
        std::copy(script.serial.begin(), script.serial.end(), pbSerial);
        return succeed();
    };
    return serveDevice("VXGetSerialNum", report, hDev);
}

DWORD QKAPI VXTransmit(HANDLE hDev, const BYTE* pbCommand, DWORD dwCommandLen, BYTE* pbReply,
                       DWORD* pdwReplyLen, DWORD* pdwSW)
{
    const auto exchange = [&] {
        return answer(Bytes(pbCommand, pbCommand + dwCommandLen), pbReply, pdwReplyLen, pdwSW);
    };
    return serveDevice("VXTransmit", exchange, hDev, *pdwReplyLen);
}

DWORD QKAPI VXGetATR(HANDLE hDev, BYTE*, DWORD* pdwAtrLen)
{
    return serveDevice("VXGetATR", succeed, hDev, *pdwAtrLen);
}

DWORD QKAPI VXSetDevChgFunc(const char* szReaderName, void* pArg2, void* pArg3, void* pArg4, void* pArg5)
{
    return serve("VXSetDevChgFunc", succeed, szReaderName, pArg2, pArg3, pArg4, pArg5);
}

DWORD QKAPI VXSetDevChgFuncParam(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return serve("VXSetDevChgFuncParam", succeed, pArg1, pArg2, pArg3, pArg4);
}

DWORD QKAPI QKGetConfigValueInt(void* pArg1, DWORD* pdwValue, void* pArg3, void* pArg4)
{
    const auto report = [&] {
        if (pdwValue)
            *pdwValue = script.configValue;
        return succeed();
    };
    return serve("QKGetConfigValueInt", report, pArg1, pdwValue, pArg3, pArg4);
}

DWORD QKAPI QKGetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return serve("QKGetConfigValueString", succeed, pArg1, pArg2, pArg3, pArg4);
}

DWORD QKAPI QKSetConfigValueInt(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return serve("QKSetConfigValueInt", succeed, pArg1, pArg2, pArg3, pArg4);
}

DWORD QKAPI QKSetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return serve("QKSetConfigValueString", succeed, pArg1, pArg2, pArg3, pArg4);
}
