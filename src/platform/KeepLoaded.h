#pragma once

namespace qk::platform {

/// Keeps the library that holds this code in memory until the process ends, however often it is unloaded.
/// A library needs that before it starts a thread of its own.
bool keepOwnLibraryLoaded() noexcept;

}  // namespace qk::platform
