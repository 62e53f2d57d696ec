#include "support/TokenFixture.h"

#include "support/Process.h"

#include <sstream>
#include <stdexcept>

namespace qk::test {
namespace {

void demandSuccess(const char* function, DWORD result)
{
    if (result == ERROR_SUCCESS)
        return;
    std::ostringstream message;
    message << function << " gave 0x" << std::hex << result;
    throw std::runtime_error{message.str()};
}

struct ControlWithReaders : sim::Control {
    ControlWithReaders() : Control{simulatorPath()} { reader(kReaderCount - 1); }
};

}  // namespace

std::filesystem::path simulatorPath()
{
    return programPath().replace_filename(std::string{"TZC00001"} + kLibrarySuffix);
}

sim::Control& simulator()
{
    static ControlWithReaders control;
    return control;
}

void takeEvents()
{
    while (simulator().pendingEvents() > 0) {
        char name[64];
        DWORD length = sizeof name;
        DWORD event = 0;
        demandSuccess("QKWaitForDevEvent", QKWaitForDevEvent(name, &length, &event));
    }
}

Token::Token(const sim::Profile& profile, std::size_t reader) : reader_{simulator().reader(reader)}
{
    useToken(profile);
}

Token Token::present(std::size_t reader)
{
    return Token{simulator().reader(reader)};
}

Token::Token(sim::Reader reader) : reader_{std::move(reader)}
{
    connect();
}

Token::~Token()
{
    disconnect();
}

void Token::useToken(const sim::Profile& profile)
{
    disconnect();
    reader_.insert(profile);
    takeEvents();
    connect();
}

void Token::replug()
{
    disconnect();
    reader_.putBack();
    takeEvents();
    connect();
}

void Token::restore(const sim::Card& snapshot)
{
    replug();
    reader_.restore(snapshot);
}

void Token::connect()
{
    disconnect();
    demandSuccess("QKConnectDev", QKConnectDev(readerName(), &hCard_));
}

void Token::disconnect()
{
    if (!hCard_)
        return;
    QKEndTransaction(hCard_);
    EXPECT_EQ(QKDisconnectDev(hCard_), ERROR_SUCCESS);
    hCard_ = nullptr;
}

void Token::format()
{
    demandSuccess("QKFormat", QKFormat(hCard_, {kLabel, kSoPin, kPinLimit, kUserPin, kPinLimit, 0}));
}

void Token::logIn()
{
    DWORD triesLeft = 0;
    demandSuccess("QKVerifyUserPin", QKVerifyUserPin(hCard_, kUserPin, &triesLeft));
}

void Token::logInAsOfficer()
{
    DWORD triesLeft = 0;
    demandSuccess("QKVerifySOPin", QKVerifySOPin(hCard_, kSoPin, &triesLeft));
}

void Token::formatAndLogIn()
{
    format();
    logIn();
}

std::vector<std::string> Token::apdus() const
{
    std::vector<std::string> texts;
    for (const Bytes& apdu : simulator().recorded(reader_))
        texts.push_back(toHex(apdu));
    return texts;
}

TokenFixture::TokenFixture()
{
    for (std::size_t other = 1; other < kReaderCount; ++other)
        simulator().reader(other).remove();
    takeEvents();
}

TokenFixture::~TokenFixture()
{
    simulator().leaveExchangesAlone();
}

}  // namespace qk::test
