#include "core/Fun_Init.h"

#include "base/Failure.h"
#include "base/Transport.h"
#include "log/mnlog.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/NamedMutex.h"

#include <optional>

namespace qk {
namespace {

struct Held {
    /// Nothing here waits on it; companion programs open it by its name.
    std::optional<platform::NamedMutex> startUpMutex;
    platform::Module transportLibrary;
};

/// Made during start-up, and so still there during shutdown.
Held& held()
{
    static Held objects;
    return objects;
}

/// Loads the transport from this library's folder or else the system folder, and returns its path.
std::string loadTransport()
{
    const std::string name = platform::stringResource(platform::kTransportNameResource);
    for (const std::string& folder : {platform::QK_GetModuleDir(), platform::systemFolder()}) {
        if (folder.empty() || name.empty())
            continue;
        std::string path = platform::joinPath(folder, name);
        held().transportLibrary = platform::Module{path};
        if (held().transportLibrary)
            return path;
    }
    fail(QK_ERR_TRANSPORT_LOAD);
}

}  // namespace

DWORD Function_Init() noexcept
{
    mnlog_Start();
    const Tracer tracer;
    return resultOf([&] {
        held().startUpMutex.emplace("_MorvekMutexTransactionQKLog_CSP5.0_",
                                    platform::NamedMutex::Security::open);
        tracer.trace("Function_Init in");

        const std::string transportPath = loadTransport();
        tracer.trace("szVXCPath = %s", transportPath);
        tracer.trace("szCSPApiPath = %s", platform::hostProgramPath());
        tracer.trace("Vantorel Version [5.0.2013.0520]");

        require(bindTransport(held().transportLibrary), QK_ERR_TRANSPORT_LOAD);
        tracer.trace("Function_Init dwRet = 0x00 \n");
    });
}

void Function_Finalize() noexcept
{
    const Tracer tracer;
    tracer.trace("Function_Finalize ");
    held().transportLibrary = {};
    tracer.trace("Function_Finalize Ret OK \n");
}

}  // namespace qk
