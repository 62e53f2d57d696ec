// The current user's personal certificates: the system store "MY", on Linux a folder. There it uses
// libcrypto, in whatever context the caller has made current.
#pragma once

#include "platform/AnsiText.h"
#include "platform/Certificate.h"

#include <functional>

namespace qk::platform {

/// Where the private key of a registered certificate is. Other programs' entries may lack either name.
struct KeyProviderInfo {
    std::optional<SystemText> container;
    std::optional<SystemText> provider;
    DWORD providerType = 0;
    DWORD keySpec = 0;
};

/// Each result is 0 or the system's error code.
class CertStore {
public:
    enum class Disposition {
        replaceExisting,  ///< in place of the entry with the same certificate, if there is one
        addAlways,        ///< beside it, if the system can keep two
    };

    CertStore();
    ~CertStore();

    /// Why the store could not be opened; nothing else may be asked then.
    DWORD systemError() const noexcept;

    /// Looks for an entry with that certificate. One without provider information is a failure.
    DWORD find(const Certificate& certificate, std::optional<KeyProviderInfo>& found) const;

    /// The information has both names.
    DWORD add(const Certificate& certificate, const KeyProviderInfo& info, Disposition disposition);

    /// Passes over entries without provider information. It goes on after an entry that cannot be removed,
    /// and reports the first.
    DWORD removeIf(const std::function<bool(const KeyProviderInfo&)>& isUnwanted);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace qk::platform
