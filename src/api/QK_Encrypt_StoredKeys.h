// Which SSF33 and SCB2 key this process last stored on each token. A token has room for one of each, so a
// stream that runs on it must notice when another has taken its place. Only digests of the keys are kept.
#pragma once

#include "base/Bytes.h"
#include "core/Fun_Global.h"

namespace qk::stored_keys {

bool isStored(const CardHandle& card, DWORD keyType, ByteView key);

void remember(const CardHandle& card, DWORD keyType, ByteView key);
void forget(const CardHandle& card, DWORD keyType);

}  // namespace qk::stored_keys
