// The PIN cache as PIN management uses it. Neither call can fail the operation that it belongs to.
#pragma once

#include "core/Fun_Global.h"

namespace qk {

constexpr std::size_t kLongestPin = 64;

void cacheUserPin(const CardHandle& card, std::string_view pin) noexcept;

/// Wipes the token's record, so that nobody presents an outdated PIN and uses up its tries.
void forgetUserPin(const CardHandle& card) noexcept;

}  // namespace qk
