#pragma once

namespace qk::platform {

/// Whether libcrypto is linked into this library, and so ours to start and to stop. Otherwise the host may
/// be using the same copy.
#ifdef _WIN32
constexpr bool kHasPrivateLibcrypto = true;
#else
constexpr bool kHasPrivateLibcrypto = false;
#endif

}  // namespace qk::platform
