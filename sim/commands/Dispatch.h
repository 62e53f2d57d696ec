#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

namespace qk::sim {

/// Lets the card answer any bytes as a command.
Reply execute(Card& card, View apdu);

}  // namespace qk::sim
