#include "platform/KeepLoaded.h"

#include <dlfcn.h>

namespace qk::platform {

bool keepOwnLibraryLoaded() noexcept
{
    Dl_info symbol;
    return dladdr(reinterpret_cast<void*>(&keepOwnLibraryLoaded), &symbol) &&
           dlopen(symbol.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace qk::platform
