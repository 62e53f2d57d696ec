// Tests of what the library says to a token, for programs in the scripted bed.
#pragma once

#include "support/scripted/Call.h"
#include "support/scripted/Script.h"

#include <qk/qk.h>

#include <gmock/gmock.h>

#include <numeric>

namespace qk::test {

using Exchanges = std::vector<Exchange>;

inline Exchanges operator+(Exchanges front, const Exchanges& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

/// The same for many parts, some of them written in braces.
inline Exchanges inOrder(std::initializer_list<Exchanges> parts)
{
    return std::accumulate(parts.begin(), parts.end(), Exchanges{});
}

/// The script of the transport that lies beside this program.
Script& script();

/// Adds to the commands that the library has to send next.
void expect(const Exchanges& exchanges);

/// Expects that the library has sent all of them and nothing else, and starts afresh.
void verifyExchanges();

/// A connection to the token in that reader.
HANDLE connectTo(const char* reader);

/// Has the library learn of a removal, through a name buffer of that size.
DWORD removeToken(const char* reader, DWORD bufferSize = 64);

/// One row of a table: a call, all that it has to send, and its result.
struct WireCase {
    WireCase(Call caseCall, Exchanges caseExchanges = {}, DWORD caseResult = 0,
             const char* sourceFile = __builtin_FILE(), int sourceLine = __builtin_LINE());

    Call call;
    Exchanges exchanges;
    DWORD result;
    const char* file;
    int line;
};

/// A fresh script and a connection to a token that has just been inserted, and that no other test knows.
class WireTest : public testing::Test {
protected:
    WireTest();
    ~WireTest() override;

    /// The handle that a function takes: the device handle for a card command, else the connection's.
    HANDLE handleFor(const Call& call) const;

    void check(const WireCase& row) const;
    void check(std::initializer_list<WireCase> table) const;

    HANDLE card;
    HANDLE device;
    CosDevContext& context;
};

}  // namespace qk::test
