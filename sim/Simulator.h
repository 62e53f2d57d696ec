// What the simulator adds to <qk/transport.h>: its result codes, the meaning of the arguments that the
// library only passes on, and two more exports. Arguments shown as "-" are not read.
#pragma once

#include <qk/results.h>
#include <qk/types.h>

namespace qk::sim {

// Besides these: ERROR_INVALID_PARAMETER for a null pointer, ERROR_INVALID_HANDLE for a device handle that is
// not open, and ERROR_NOT_ENOUGH_MEMORY, with the needed length, for a buffer that is too short.
constexpr DWORD kErrNoReader = 0xE0510001;  ///< no reader has that name
constexpr DWORD kErrNoToken = 0xE0510002;   ///< the reader is empty
constexpr DWORD kErrRemoved = 0xE0510003;   ///< the handle's token has been pulled out, even if it is back
constexpr DWORD kErrLost = 0xE0510004;      ///< the exchange was made to fail
constexpr DWORD kErrNoValue = 0xE0510005;   ///< the configuration has no such value, or it is no number
constexpr DWORD kErrSystem = 0xE0510006;    ///< the folder is damaged or cannot be used, or a resource is out

/// Thrown inside the simulator for a result other than 0.
struct Failure {
    DWORD code;
};

// The configuration store holds texts, for all processes. A number is kept as its decimal text.
//     QKGetConfigValueInt(const char* section, DWORD* value, const char* key, -)
//     QKSetConfigValueInt(const char* section, uintptr_t value, const char* key, -)
//     QKGetConfigValueString(const char* section, char* text, const char* key, DWORD* size)
//     QKSetConfigValueString(const char* section, const char* text, const char* key, -)
// The size counts the terminator, and a null text asks for it.

/// Is told of every later insertion and removal, on a thread of the simulator's.
///     VXSetDevChgFunc(const char* reader, DeviceChangeFunction* function, void* context, -, -)
///     VXSetDevChgFuncParam(const char* reader, void* context, -, -)
/// A process has one function for each reader, and one more, under a null name, for all readers. A null
/// function ends the calls; the second export changes the context. Both wait for a call that is under way on
/// another thread. From the first registration on, the simulator stays loaded until the process ends.
using DeviceChangeFunction = void QKAPI(const char* reader, DWORD event, void* context);

/// What becomes of an exchange.
enum class Fate : DWORD {
    carried,
    commandLost,  ///< kErrLost, and the card has seen nothing
    replyLost,    ///< kErrLost, though the card has done the command
};

/// Runs before each exchange of this process, on the caller's thread and with no lock held.
using ExchangeHook = Fate QKAPI(const char* reader, const BYTE* command, DWORD length, void* context);

/// Runs after each exchange of this process that the card has done, before its reply reaches the caller, on
/// the caller's thread and with no lock held.
using ReplyHook = void QKAPI(const char* reader, const BYTE* command, DWORD length, void* context);

}  // namespace qk::sim

QK_BEGIN_DECLS

/// Sets the process's one hook, or with null removes it.
DWORD QKAPI SimSetExchangeHook(qk::sim::ExchangeHook* hook, void* context);
DWORD QKAPI SimSetReplyHook(qk::sim::ReplyHook* hook, void* context);

/// Delivers how often VXWaitForDevEvent would return without waiting. It reports each event since the process
/// first used the transport, once, and its name length counts the terminator.
DWORD QKAPI SimCountEvents(DWORD* pdwCount);

QK_END_DECLS
