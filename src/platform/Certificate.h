// Decoded X.509 certificates. On Linux they are libcrypto's, in whatever context the caller has made current.
#pragma once

#include <qk/types.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qk::platform {

struct Date {
    int year;
    int month;
    int day;
};

/// Object identifiers are dotted text. Views last as long as the object.
class Certificate {
public:
    enum class Party { subject, issuer };

    /// Bytes behind the certificate are ignored.
    explicit Certificate(std::span<const BYTE> der);
    ~Certificate();

    /// Whether it could be decoded. If not, systemError() says why, and nothing else may be asked.
    explicit operator bool() const noexcept { return systemError() == 0; }
    DWORD systemError() const noexcept;

    std::span<const BYTE> encoded() const noexcept;
    std::span<const BYTE> encodedName(Party party) const noexcept;

    /// The common name, or else the unit, the organisation or the e-mail address.
    std::string displayName(Party party) const;

    /// Empty when the subject lacks it.
    std::string subjectAttribute(const char* oid) const;

    // The ends of the validity, in local time.
    Date notBefore() const noexcept;
    Date notAfter() const noexcept;

    /// The content of the extension's octet string.
    std::optional<std::span<const BYTE>> extension(const char* oid) const;

    /// The first byte of the key usage.
    std::optional<BYTE> keyUsage() const noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace qk::platform
