/*
 * Makes a new UUID and returns its text, or an empty string on failure.
 */
#include "platform/Uuid.h"

#include "platform/Owned.h"

#include <rpc.h>

namespace qk::platform {

std::string newUuidText()
{
    UUID uuid;
    RPC_CSTR text = nullptr;
    const RPC_STATUS status = UuidCreate(&uuid);
    if ((status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) || UuidToStringA(&uuid, &text) != RPC_S_OK)
        return {};
    // RpcStringFreeA must not run before the returned string has copied the text.
    const Owned<RPC_CSTR, RpcStringFreeA> owner{&text};
    return reinterpret_cast<const char*>(text);
}

}  // namespace qk::platform
