// The library's entry point.

#include "base/Libcrypto.h"
#include "core/Fun_Init.h"

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID processIsEnding)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return qk::Function_Init() == ERROR_SUCCESS;
    }
    if (reason == DLL_PROCESS_DETACH) {
        qk::Function_Finalize();
        // The other threads of an ending process were stopped where they stood, perhaps inside libcrypto.
        if (!processIsEnding)
            qk::stopPrivateLibcrypto();
    }
    return TRUE;
}

#else

namespace {

/// dlopen cannot be refused: after a failed start-up the transport table stays empty, and says so.
struct Lifetime {
    Lifetime() noexcept { qk::Function_Init(); }
    ~Lifetime() { qk::Function_Finalize(); }
};

const Lifetime g_lifetime;

}  // namespace

#endif
