#include "platform/KeepLoaded.h"

#include <windows.h>

namespace qk::platform {

bool keepOwnLibraryLoaded() noexcept
{
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              reinterpret_cast<const char*>(&keepOwnLibraryLoaded), &module);
}

}  // namespace qk::platform
