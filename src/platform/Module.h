// Loadable libraries, and what this library knows about its own file.
#pragma once

#include "platform/CompanionFiles.h"
#include "platform/Owned.h"

#include <string>

namespace qk::platform {

/// A loaded library, unloaded with this object.
class Module {
public:
    Module() noexcept = default;

    /// Loads the file at a full path. Windows looks for its dependencies beside it and in the system folder;
    /// a system too old to keep to those two searches the current folder and the PATH after them.
    explicit Module(const std::string& path) noexcept;

    explicit operator bool() const noexcept { return handle_ != nullptr; }

    /// The export of that name, or null.
    template <class Function>
    Function* find(const char* name) const noexcept
    {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    void* address(const char* name) const noexcept;
    static void unload(void* handle) noexcept;

    Owned<void, unload> handle_;
};

/// The folder of the file that holds this code, without a trailing separator; empty when it is unknown.
std::string QK_GetModuleDir();

/// The full path of the host program's executable; empty when it is unknown.
std::string hostProgramPath();

/// The string resource with the transport library's file name.
constexpr unsigned kTransportNameResource = QK_IDS_TRANSPORT;

/// A string resource of the file that holds this code, in the user's language; empty when there is none.
std::string stringResource(unsigned id);

}  // namespace qk::platform
