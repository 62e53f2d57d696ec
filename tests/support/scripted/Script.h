// The state of the scripted transport: what a test has it answer, and what it has been given.
#pragma once

#include "support/Bytes.h"

#include <qk/transport.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qk::test {

/// A code of the transport's own, for tests that have it fail.
constexpr DWORD kTransportError = 0x7A000001;

/// What the transport answers to a call that the script did not foresee.
constexpr DWORD kOffScript = 0x7A0000FF;

/// A reader's mutexes are known to the whole machine, so every sandbox has reader names of its own.
const char* readerName(std::size_t index);

inline const char* const kReader = readerName(0);
inline const char* const kOtherReader = readerName(1);

/// One command that the library has to send, and its answer.
struct Exchange {
    /// Both in hexadecimal, the reply with its status word at the end. With a capacity, the library has to
    /// offer a reply buffer of just that size.
    Exchange(std::string_view commandText, std::string_view replyText = "9000",
             std::optional<DWORD> replyCapacity = {});

    /// The same command, with an error of the transport in place of the reply.
    Exchange failing(DWORD code = kTransportError) const;

    /// The same exchange, with a lie about the reply's length.
    Exchange claiming(DWORD length) const;

    Bytes command;
    Bytes data;
    DWORD statusWord = 0;
    std::optional<DWORD> capacity;
    std::optional<DWORD> claimedLength;
    DWORD error = 0;
};

struct DeviceEvent {
    std::string reader;
    DWORD kind;
    /// In place of the name's length with its terminator.
    std::optional<DWORD> claimedLength = {};
};

/// The transport locks it for each of its calls; a test touches it while no call is under way. Whatever is
/// longer than the library's buffer is cut to that buffer and reported with its whole length.
struct Script {
    std::vector<std::string> readers{kReader, kOtherReader};
    Bytes serial{0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
    DWORD readerState = QK_STATE_PRESENT;
    DWORD configValue = 0;
    std::deque<DeviceEvent> events;
    std::deque<Exchange> exchanges;

    /// Entry points that do nothing but return this code, by name.
    std::map<std::string, DWORD> failures;

    /// A device handle points to one of these, which a test may change.
    std::list<CosDevContext> connections;

    /// The entry points that were called, in order.
    std::vector<std::string> calls;

    /// The arguments of each entry point's last call. A buffer's size stands in place of its address.
    std::map<std::string, std::vector<std::uintptr_t>> arguments;

    /// What the library did against the script, in words.
    std::vector<std::string> faults;
};

}  // namespace qk::test

/// The transport's one export beyond transport.h.
extern "C" qk::test::Script* QKAPI GetScript();
