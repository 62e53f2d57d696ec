#include "support/scripted/WireTest.h"

#include "platform/Module.h"
#include "support/Process.h"

#include <stdexcept>

namespace qk::test {
namespace {

HANDLE connectToNewToken()
{
    static DWORD tokens = 0xFEDCBA00;
    script() = {};
    removeToken(kReader);
    script().serial = join({littleEndian(processId()), littleEndian(++tokens)});
    return connectTo(kReader);
}

}  // namespace

Script& script()
{
    static const platform::Module transport{(programPath().parent_path() / "TZC00001").string() +
                                            kLibrarySuffix};
    return *transport.find<decltype(GetScript)>("GetScript")();
}

void expect(const Exchanges& exchanges)
{
    script().exchanges.insert(script().exchanges.end(), exchanges.begin(), exchanges.end());
}

void verifyExchanges()
{
    for (const std::string& fault : std::exchange(script().faults, {}))
        ADD_FAILURE() << "The library " << fault;
    for (const Exchange& left : std::exchange(script().exchanges, {}))
        ADD_FAILURE() << "The library did not send " << toHex(left.command);
}

HANDLE connectTo(const char* reader)
{
    expect({{"00A4 0000 02 3F00"}});
    HANDLE card = nullptr;
    if (const DWORD result = QKConnectDev(reader, &card); result != 0)
        throw std::runtime_error{"QKConnectDev gave " + std::to_string(result)};
    script().calls.clear();
    return card;
}

DWORD removeToken(const char* reader, DWORD bufferSize)
{
    script().events = {{reader, QK_DEVICE_REMOVE}};
    std::string name(bufferSize, '\0');
    DWORD event = 0;
    return QKWaitForDevEvent(name.data(), &bufferSize, &event);
}

WireCase::WireCase(Call caseCall, Exchanges caseExchanges, DWORD caseResult, const char* sourceFile,
                   int sourceLine)
    : call{std::move(caseCall)},
      exchanges{std::move(caseExchanges)},
      result{caseResult},
      file{sourceFile},
      line{sourceLine}
{}

WireTest::WireTest()
    : card{connectToNewToken()},
      device{*static_cast<HANDLE*>(card)},
      context{*static_cast<CosDevContext*>(device)}
{}

WireTest::~WireTest()
{
    verifyExchanges();
    script().failures.clear();
    EXPECT_EQ(QKDisconnectDev(card), 0U);
}

HANDLE WireTest::handleFor(const Call& call) const
{
    return call.name.starts_with("ZOR_") ? device : card;
}

void WireTest::check(const WireCase& row) const
{
    const testing::ScopedTrace trace{row.file, row.line, row.call.name};
    expect(row.exchanges);
    EXPECT_EQ(row.call.resultWithOutputsChecked(handleFor(row.call)), row.result);
    verifyExchanges();
}

void WireTest::check(std::initializer_list<WireCase> table) const
{
    for (const WireCase& row : table)
        check(row);
}

}  // namespace qk::test
