// The folder in which the processes of one user meet.
#pragma once

#include "platform/posix/Descriptor.h"

namespace qk::platform {

/// Opens the folder, which is created when missing. It lies in memory, so no restart leaves anything of it,
/// and no variable moves it. Fails, with errno set, when anyone but the user could reach into it.
Descriptor openObjectFolder() noexcept;

}  // namespace qk::platform
