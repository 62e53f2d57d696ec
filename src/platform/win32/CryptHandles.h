// Owners of CryptoAPI's certificates and stores.
#pragma once

#include "platform/Owned.h"

#include <windows.h>

#include <wincrypt.h>

#include <span>

namespace qk::platform {

constexpr DWORD kCertificateEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

inline void closeStore(HCERTSTORE store) noexcept
{
    CertCloseStore(store, 0);
}

using StoreHandle = Owned<void, closeStore>;
using CertContext = Owned<const CERT_CONTEXT, CertFreeCertificateContext>;

inline CertContext decodeCertificate(std::span<const BYTE> der) noexcept
{
    return CertContext{CertCreateCertificateContext(kCertificateEncoding, der.data(), der.size())};
}

/// The store's next certificate: its first after null, and null after its last.
inline CertContext nextCertificate(const StoreHandle& store, CertContext previous = nullptr) noexcept
{
    return CertContext{CertEnumCertificatesInStore(store.get(), previous.release())};
}

inline bool hasProperty(const CertContext& certificate, DWORD property) noexcept
{
    DWORD size = 0;
    return CertGetCertificateContextProperty(certificate.get(), property, nullptr, &size);
}

/// Why the last call failed; never 0, even if that call gave no reason.
inline DWORD lastFailure() noexcept
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(E_FAIL);
}

}  // namespace qk::platform
