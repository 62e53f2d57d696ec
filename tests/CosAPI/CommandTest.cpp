#include "CosAPI/CommandTest.h"

#include "support/LogWatch.h"

#include <sstream>

namespace qk::test {
namespace {

using testing::EndsWith;
using testing::StartsWith;

constexpr DWORD kMeaningless = 0x6F00;
constexpr DWORD kStatusWords[] = {k61xx,  0x63C0, 0x63C2, 0x6901, 0x6982, 0x6983, 0x6A80, 0x6A81,
                                  0x6A82, 0x6A84, 0x6A86, k6Cxx,  0x6D00, 0x9001, 0x9002, kMeaningless};

DWORD resultFor(const Results& results, DWORD key, DWORD otherwise)
{
    return results.contains(key) ? results.at(key) : otherwise;
}

/// The first exchanges, and another in place of the next one.
Exchanges endingWith(const Exchanges& exchanges, std::size_t kept, const Exchange& last)
{
    Exchanges shortened(exchanges.begin(), exchanges.begin() + static_cast<std::ptrdiff_t>(kept));
    shortened.push_back(last);
    return shortened;
}

Exchange answered(Exchange exchange, DWORD statusWord)
{
    exchange.statusWord = statusWord;
    return exchange;
}

/// A question that a command can do without an answer to.
bool isProbe(const Exchange& exchange)
{
    return exchange.command == fromHex("80CA 001D 01") || exchange.command == fromHex("80CA 001F 01");
}

std::string errorLine(ErrorLine form, DWORD code)
{
    std::ostringstream line;
    line << " return ERROR dwRet = ";
    if (form == ErrorLine::codeTwice)
        line << static_cast<std::int32_t>(code) << " , = ";
    line << "0x" << std::hex << std::uppercase << code;
    return line.str();
}

std::string lastMessage(const LogWatch& log)
{
    auto lines = log.lines();
    std::erase_if(lines, [](const std::string& line) { return line.ends_with(" exit"); });
    return lines.empty() ? "" : lines.back();
}

}  // namespace

Command::Command(Call call, Exchanges exchanges, Results lastResults, const char* file, int line)
    : success{std::move(call), std::move(exchanges), 0, file, line}, results{std::move(lastResults)}
{}

void CommandTest::checkCommands(ErrorLine form, std::initializer_list<Command> commands) const
{
    for (const Command& command : commands) {
        check(command.success);

        const testing::ScopedTrace trace{command.success.file, command.success.line, "derived from"};
        checkNullArguments(command.success.call);
        checkStatusWords(command, form);
        checkBrokenExchanges(command);
    }
}

void CommandTest::checkNullArguments(const Call& call) const
{
    const LogWatch log;
    EXPECT_EQ(call.result(nullptr), ERROR_INVALID_PARAMETER);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines.front(), call.name + " entry");
    EXPECT_THAT(lines[1], StartsWith(call.name + " hCard = 0x0"));
    EXPECT_EQ(lastMessage(log), call.name + " return ERROR_INVALID_PARAMETER");
    EXPECT_EQ(lines.back(), call.name + " exit");

    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        if (!call.arguments[i].isMemory || call.arguments[i].mayBeNull)
            continue;
        SCOPED_TRACE("null for argument " + std::to_string(i + 2));
        Call broken = call;
        broken.arguments[i] = nullptr;
        EXPECT_EQ(resultOf(broken, {}), ERROR_INVALID_PARAMETER);
    }
}

void CommandTest::checkStatusWords(const Command& command, ErrorLine form) const
{
    const Exchanges& exchanges = command.success.exchanges;
    const DWORD otherwise = resultFor(command.results, kAnyOther, QK_ERR_CARD_RESPONSE);
    for (const DWORD statusWord : kStatusWords) {
        const DWORD expected = resultFor(command.results, statusWord, otherwise);
        if (expected == kGoesOn)
            continue;
        SCOPED_TRACE(testing::Message{} << "status word " << std::hex << statusWord);
        const LogWatch log;
        const auto refused =
            endingWith(exchanges, exchanges.size() - 1, answered(exchanges.back(), statusWord));
        EXPECT_EQ(resultOf(command.success.call, refused), expected);
        if (expected != 0) {
            EXPECT_THAT(lastMessage(log), EndsWith(errorLine(form, expected)));
        }
    }
}

void CommandTest::checkBrokenExchanges(const Command& command) const
{
    const Exchanges& exchanges = command.success.exchanges;
    const auto resultAt = [&](std::size_t index, const Exchange& broken) {
        return resultOf(command.success.call, endingWith(exchanges, index, broken));
    };

    const std::size_t last = exchanges.size() - 1;
    EXPECT_EQ(resultAt(last, exchanges[last].failing()),
              resultFor(command.results, kTransportFailure, kTransportError));
    EXPECT_EQ(resultAt(last, exchanges[last].claiming(exchanges[last].capacity.value() + 1)),
              QK_ERR_CARD_RESPONSE);

    for (std::size_t i = 0; i < last; ++i) {
        if (isProbe(exchanges[i]))
            continue;
        SCOPED_TRACE("broken at " + toHex(exchanges[i].command));
        EXPECT_NE(resultAt(i, answered(exchanges[i], kMeaningless)), 0U);
        EXPECT_NE(resultAt(i, exchanges[i].failing()), 0U);
        EXPECT_NE(resultAt(i, exchanges[i].claiming(0xFFFFFFFF)), 0U);
    }
}

DWORD CommandTest::resultOf(const Call& call, const Exchanges& exchanges) const
{
    expect(exchanges);
    const DWORD result = call.result(device);
    verifyExchanges();
    return result;
}

std::string part(const Bytes& data, std::size_t offset, std::size_t length)
{
    return toHex(std::span{data}.subspan(offset, length));
}

Exchange sizeQuery(const std::string& id, const std::string& size)
{
    return {"00A4 0200 02" + id, "6F0A 9F0C 00000000" + size + "9000", 128};
}

}  // namespace qk::test
