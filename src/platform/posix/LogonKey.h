#pragma once

#include <qk/types.h>

#include <array>

namespace qk::platform {

/// The secret of the current logon, made on first use and wiped from this object when it ends.
///
/// It is kept in the kernel's session keyring. Where a container bars the keyrings, it is a file in the
/// object folder instead, which the user's other logons in that container can read too.
class LogonKey {
public:
    using Bytes = std::array<BYTE, 32>;

    LogonKey() noexcept;
    ~LogonKey();
    LogonKey(const LogonKey&) = delete;
    LogonKey& operator=(const LogonKey&) = delete;

    explicit operator bool() const noexcept { return known_; }
    const BYTE* data() const noexcept { return bytes_.data(); }

private:
    Bytes bytes_ = {};
    bool known_ = false;
};

}  // namespace qk::platform
