#include "platform/Certificate.h"

#include "platform/win32/CryptHandles.h"

namespace qk::platform {
namespace {

std::span<const BYTE> viewOf(const CRYPT_DATA_BLOB& blob) noexcept
{
    return {blob.pbData, blob.cbData};
}

std::string nameString(const CertContext& certificate, DWORD type, DWORD flags, const char* oid)
{
    const auto fetch = [&](char* buffer, DWORD size) {
        return CertGetNameStringA(certificate.get(), type, flags, const_cast<char*>(oid), buffer, size);
    };
    std::string text(fetch(nullptr, 0), '\0');
    fetch(text.data(), text.size());
    return text.substr(0, text.find('\0'));
}

Date localDateOf(const FILETIME& universal) noexcept
{
    FILETIME local = {};
    SYSTEMTIME fields = {};
    FileTimeToLocalFileTime(&universal, &local);
    FileTimeToSystemTime(&local, &fields);
    return {fields.wYear, fields.wMonth, fields.wDay};
}

}  // namespace

struct Certificate::Native {
    CertContext context;
    DWORD error = ERROR_SUCCESS;

    CERT_INFO& info() const noexcept { return *context->pCertInfo; }
};

Certificate::Certificate(std::span<const BYTE> der) : native_{std::make_unique<Native>()}
{
    native_->context = decodeCertificate(der);
    if (!native_->context)
        native_->error = lastFailure();
}

Certificate::~Certificate() = default;

DWORD Certificate::systemError() const noexcept
{
    return native_->error;
}

std::span<const BYTE> Certificate::encoded() const noexcept
{
    return {native_->context->pbCertEncoded, native_->context->cbCertEncoded};
}

std::span<const BYTE> Certificate::encodedName(Party party) const noexcept
{
    return viewOf(party == Party::subject ? native_->info().Subject : native_->info().Issuer);
}

std::string Certificate::displayName(Party party) const
{
    const DWORD flags = party == Party::subject ? 0 : CERT_NAME_ISSUER_FLAG;
    return nameString(native_->context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr);
}

std::string Certificate::subjectAttribute(const char* oid) const
{
    return nameString(native_->context, CERT_NAME_ATTR_TYPE, 0, oid);
}

Date Certificate::notBefore() const noexcept
{
    return localDateOf(native_->info().NotBefore);
}

Date Certificate::notAfter() const noexcept
{
    return localDateOf(native_->info().NotAfter);
}

std::optional<std::span<const BYTE>> Certificate::extension(const char* oid) const
{
    const CERT_EXTENSION* found =
        CertFindExtension(oid, native_->info().cExtension, native_->info().rgExtension);
    if (!found)
        return std::nullopt;
    return viewOf(found->Value);
}

std::optional<BYTE> Certificate::keyUsage() const noexcept
{
    BYTE usage[4] = {};
    if (!CertGetIntendedKeyUsage(X509_ASN_ENCODING, &native_->info(), usage, sizeof usage))
        return std::nullopt;
    return usage[0];
}

}  // namespace qk::platform
