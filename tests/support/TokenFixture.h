// Simulated tokens behind the real library, for programs that stand in the bed "simulated". What cannot be
// set up throws, which fails the test.
#pragma once

#include "sim/Control.h"
#include "support/Bytes.h"

#include <qk/qk.h>

#include <gmock/gmock.h>

namespace qk::test {

// What format() writes.
constexpr const char* kLabel = "Test token";
constexpr const char* kUserPin = "user-4711";
constexpr const char* kSoPin = "officer-0815";
constexpr DWORD kPinLimit = 5;

/// The default PIN of the development settings.
constexpr const char* kDefaultPin = "123456";

/// So many readers exist before this process first connects, under names that no other sandbox has.
constexpr std::size_t kReaderCount = 2;

/// The transport that the library loads.
std::filesystem::path simulatorPath();

/// The control interface of this process.
sim::Control& simulator();

/// Takes all pending events through QKWaitForDevEvent. A removal makes the library forget what it has cached.
void takeEvents();

/// A token, and a connection to it through QKConnectDev. The token stays in its reader afterwards.
class Token {
public:
    /// Puts a blank token into the reader and takes all pending events. A test's second token:
    ///     Token peer{{}, 1};
    explicit Token(const sim::Profile& profile = {}, std::size_t reader = 0);

    /// Connects to the token that is there, as a child process does to its parent's:
    ///     Token token = Token::present();
    static Token present(std::size_t reader = 0);

    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    /// For the QK functions. It changes with each new connection.
    HANDLE hCard() const { return hCard_; }

    /// For the ZOR_ functions.
    HANDLE hDev() const { return *static_cast<HANDLE*>(hCard_); }

    sim::Reader& reader() { return reader_; }
    const char* readerName() const { return reader_.name().c_str(); }

    /// A snapshot: `card().file(0x6F04, 0x7F02)->content`, `card().key(0x3F00, 0x2A)->triesLeft`. Keep it in
    /// a variable for as long as a pointer into it is in use.
    sim::Card card() const { return reader_.card(); }

    /// Puts a blank token in this one's place and connects to it: `useToken({.pinMode = 4})`.
    void useToken(const sim::Profile& profile = {});

    /// Pulls the token out, puts it back, takes the events and connects anew. No PIN is verified then.
    void replug();

    /// Replugs the token, and returns it to a snapshot, security level included.
    void restore(const sim::Card& snapshot);

    void connect();

    /// Also ends a transaction. Does nothing without a connection.
    void disconnect();

    void format();
    void logIn();
    void logInAsOfficer();
    void formatAndLogIn();

    /// Starts the process's recording anew.
    void recordApdus() { simulator().startRecording(); }

    /// What this process has sent to this reader since then, as toHex writes it.
    std::vector<std::string> apdus() const;

private:
    explicit Token(sim::Reader reader);

    sim::Reader reader_;
    HANDLE hCard_ = nullptr;
};

/// Each test starts connected to a blank, fully capable token in reader 0, with the other reader empty, no
/// event pending, and nothing delayed, failed or recorded.
class TokenFixture : public testing::Test, public Token {
protected:
    TokenFixture();
    ~TokenFixture() override;
};

}  // namespace qk::test
