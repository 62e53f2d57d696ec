#include "platform/Certificate.h"

#include "platform/Owned.h"

#include <openssl/x509v3.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace qk::platform {
namespace {

using Party = Certificate::Party;

void releaseText(BYTE* text) noexcept
{
    OPENSSL_free(text);
}

std::string textOf(const ASN1_STRING* value)
{
    BYTE* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, value);
    const Owned<BYTE, releaseText> owner{text};
    return length > 0 ? std::string(text, text + length) : std::string{};
}

bool isNamed(const ASN1_OBJECT* object, std::string_view oid)
{
    std::string text(oid.size(), '\0');
    return OBJ_obj2txt(text.data(), static_cast<int>(text.size() + 1), object, 1) == std::ssize(oid) &&
           text == oid;
}

const X509_NAME* nameOf(const X509* certificate, Party party) noexcept
{
    return party == Party::subject ? X509_get_subject_name(certificate) : X509_get_issuer_name(certificate);
}

/// Empty when the name has no attribute at that place.
std::string attributeAt(const X509_NAME* name, int place)
{
    const X509_NAME_ENTRY* attribute = X509_NAME_get_entry(name, place);
    return attribute ? textOf(X509_NAME_ENTRY_get_data(attribute)) : std::string{};
}

std::string alternativeEmailAddress(const X509* certificate, Party party)
{
    const int extension = party == Party::subject ? NID_subject_alt_name : NID_issuer_alt_name;
    const Owned<GENERAL_NAMES, GENERAL_NAMES_free> names{
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, extension, nullptr, nullptr))};
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        if (const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i); name->type == GEN_EMAIL)
            return textOf(name->d.rfc822Name);
    }
    return {};
}

bool isValidTime(const ASN1_TIME* time) noexcept
{
    return ASN1_TIME_check(time) == 1;
}

Date localDateOf(const ASN1_TIME* time) noexcept
{
    constexpr int kFirstYear = 1900;
    tm fields = {};
    ASN1_TIME_to_tm(time, &fields);
    const time_t moment = timegm(&fields);
    localtime_r(&moment, &fields);
    return {kFirstYear + fields.tm_year, 1 + fields.tm_mon, fields.tm_mday};
}

}  // namespace

struct Certificate::Native {
    Owned<X509, X509_free> x509;
    std::vector<BYTE> encoded;
};

Certificate::Certificate(std::span<const BYTE> der) : native_{std::make_unique<Native>()}
{
    const BYTE* end = der.data();
    Owned<X509, X509_free> x509{d2i_X509(nullptr, &end, std::ssize(der))};
    if (x509 && isValidTime(X509_get0_notBefore(x509.get())) && isValidTime(X509_get0_notAfter(x509.get())))
        *native_ = {std::move(x509), {der.data(), end}};
}

Certificate::~Certificate() = default;

DWORD Certificate::systemError() const noexcept
{
    return native_->x509 ? 0 : EBADMSG;
}

std::span<const BYTE> Certificate::encoded() const noexcept
{
    return native_->encoded;
}

std::span<const BYTE> Certificate::encodedName(Party party) const noexcept
{
    const BYTE* der = nullptr;
    std::size_t length = 0;
    X509_NAME_get0_der(nameOf(native_->x509.get(), party), &der, &length);
    return {der, length};
}

std::string Certificate::displayName(Party party) const
{
    const X509_NAME* name = nameOf(native_->x509.get(), party);
    for (const int kind :
         {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        if (const int place = X509_NAME_get_index_by_NID(name, kind, -1); place >= 0)
            return attributeAt(name, place);
    }
    const std::string address = alternativeEmailAddress(native_->x509.get(), party);
    return address.empty() ? attributeAt(name, 0) : address;
}

std::string Certificate::subjectAttribute(const char* oid) const
{
    const X509_NAME* name = nameOf(native_->x509.get(), Party::subject);
    for (int place = 0; place < X509_NAME_entry_count(name); ++place) {
        if (isNamed(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, place)), oid))
            return attributeAt(name, place);
    }
    return {};
}

Date Certificate::notBefore() const noexcept
{
    return localDateOf(X509_get0_notBefore(native_->x509.get()));
}

Date Certificate::notAfter() const noexcept
{
    return localDateOf(X509_get0_notAfter(native_->x509.get()));
}

std::optional<std::span<const BYTE>> Certificate::extension(const char* oid) const
{
    for (int place = 0; place < X509_get_ext_count(native_->x509.get()); ++place) {
        X509_EXTENSION* found = X509_get_ext(native_->x509.get(), place);
        if (isNamed(X509_EXTENSION_get_object(found), oid)) {
            const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(found);
            return std::span{ASN1_STRING_get0_data(value),
                             static_cast<std::size_t>(ASN1_STRING_length(value))};
        }
    }
    return std::nullopt;
}

std::optional<BYTE> Certificate::keyUsage() const noexcept
{
    const Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage{static_cast<ASN1_BIT_STRING*>(
        X509_get_ext_d2i(native_->x509.get(), NID_key_usage, nullptr, nullptr))};
    if (!usage)
        return std::nullopt;
    // An extension that sets no bit is still there, and calls for the exchange key.
    return ASN1_STRING_length(usage.get()) == 0 ? BYTE{0} : *ASN1_STRING_get0_data(usage.get());
}

}  // namespace qk::platform
