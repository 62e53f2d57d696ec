// A transport library with the simulated card behind it, in memory. It spoils the answers that the input
// picks.
#pragma once

#include "fuzz/Choices.h"
#include "sim/card/Card.h"

#include <qk/transport.h>

#include <list>
#include <optional>

namespace qk::test {

struct Answer {
    DWORD error = 0;
    Bytes data{};
    DWORD statusWord = 0;
    std::optional<DWORD> claimedLength{};
};

/// What has crossed the wire since the last call of `expect`.
struct Traffic {
    std::size_t exchanges = 0;
    std::size_t lostExchanges = 0;
    std::size_t bytesReceived = 0;
};

struct HostileTransport {
    /// Draws from the choices which of the coming answers are spoilt, and later how.
    void expect(Choices& given);

    /// Spoils nothing until the next call of `expect`.
    void behave();

    /// Counts one answer, and says whether it is to be spoilt.
    bool strikes();

    std::string reader;
    sim::Card card;
    std::list<CosDevContext> connections;
    Traffic traffic;

    Choices* choices = nullptr;
    std::optional<std::size_t> answersBeforeFault;
    std::optional<Answer> stuckAnswer;  ///< given to every further command
};

HostileTransport& hostileTransport();

}  // namespace qk::test
