// Owners of what Windows hands out, and the paths that it writes into buffers.
#pragma once

#include "platform/Owned.h"

#include <windows.h>

#include <string>

namespace qk::platform {

using Handle = Owned<void, CloseHandle>;

template <class T>
using LocalMemory = Owned<T, LocalFree>;

/// The path that `ask(buffer, size)` delivers; empty when it fails or the path does not fit.
std::string askForPath(auto&& ask)
{
    char path[MAX_PATH];
    const DWORD length = ask(path, MAX_PATH);
    return length < MAX_PATH ? std::string(path, length) : std::string{};
}

}  // namespace qk::platform
