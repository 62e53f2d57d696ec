#pragma once

#include <string>

namespace qk::platform {

/// A new random UUID as 36 characters; empty when the system cannot make one.
std::string newUuidText();

}  // namespace qk::platform
