// PKCS #12 data. On Linux libcrypto opens it, in whatever context the caller has made current.
#pragma once

#include <qk/rsa.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qk::platform {

/// Opened data. Its private keys end with this object, in memory and wherever else the system put them.
class Pkcs12 {
public:
    struct Entry {
        std::vector<BYTE> certificate;

        /// None when the certificate has no key here. The system may name neither of the two values.
        std::optional<DWORD> keySpec;
    };

    enum class Export {
        done,
        noSuchKey,  ///< not of that key specification
        unfit,      ///< not an RSA key whose numbers fit a record
        failed,
    };

    /// Why a key set that the system stored for the data stays.
    enum class KeySetKept {
        notDeleted,     ///< the system refused to delete it, with the error given
        notIdentified,  ///< stored in the user's profile, it could not be shown to be new and to hold the key
    };

    /// Told, without throwing, of a key set that the system stored for the data and that stays; the error is
    /// 0 when there is none.
    using KeySetLeft = std::function<void(const std::string& container, const std::string& provider,
                                          KeySetKept why, DWORD error)>;

    static bool isSupported() noexcept;

    /// A null password and an empty one are not the same.
    Pkcs12(std::span<const BYTE> data, const char* password, const KeySetLeft& keySetLeft = {});
    ~Pkcs12();

    /// Whether the data could be opened.
    explicit operator bool() const noexcept { return native_ != nullptr; }

    /// In the order of the data.
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    /// Puts an entry's key into a zeroed record, which the caller wipes: the public half, and of the private
    /// half dwbits and the five CRT parts.
    Export exportKey(std::size_t entry, DWORD keySpec, mncsp_rsa_st& key) const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
    std::vector<Entry> entries_;
};

}  // namespace qk::platform
