// The rules that every card command follows, checked from one description of a successful call.
#pragma once

#include "support/scripted/WireTest.h"

namespace qk::test {

/// The results of a command's last exchange, by status word. QK_ERR_CARD_RESPONSE goes without saying, and so
/// does passing on the transport's error.
using Results = std::map<DWORD, DWORD>;

// In place of a status word:
constexpr DWORD k61xx = 0x6105;
constexpr DWORD k6Cxx = 0x6C05;
constexpr DWORD kAnyOther = 0x10000;
constexpr DWORD kTransportFailure = 0x10001;

/// In place of a result: the command answers that status word with further commands.
constexpr DWORD kGoesOn = 0xFFFFFFFF;

struct Command {
    Command(Call call, Exchanges exchanges, Results lastResults = {}, const char* file = __builtin_FILE(),
            int line = __builtin_LINE());

    WireCase success;
    Results results;
};

/// How often a family's error line shows the code.
enum class ErrorLine { codeOnce, codeTwice };

class CommandTest : public WireTest {
protected:
    /// Checks each command's success, and then that it
    /// - refuses a null handle and every null pointer before it sends anything,
    /// - maps every status word that means something to any command, and traces its error line,
    /// - stops at whichever exchange is refused, fails, or claims a reply beyond its buffer.
    void checkCommands(ErrorLine form, std::initializer_list<Command> commands) const;

private:
    void checkNullArguments(const Call& call) const;
    void checkStatusWords(const Command& command, ErrorLine form) const;
    void checkBrokenExchanges(const Command& command) const;
    DWORD resultOf(const Call& call, const Exchanges& exchanges) const;
};

/// A piece of the data, in hexadecimal.
std::string part(const Bytes& data, std::size_t offset, std::size_t length);

/// Selecting an EF, answered with its size. Both in hexadecimal.
Exchange sizeQuery(const std::string& id, const std::string& size);

}  // namespace qk::test
