// The names, dates and extensions of a certificate in memory.

#include "api/QK_CertManage_Info.h"

#include "base/Libcrypto.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "platform/AnsiText.h"

namespace qk {

using platform::Certificate;

namespace {

constexpr const char* kCountry = "2.5.4.6";
constexpr const char* kLocality = "2.5.4.7";
constexpr const char* kState = "2.5.4.8";
constexpr const char* kOrganisation = "2.5.4.10";
constexpr const char* kOrganisationalUnit = "2.5.4.11";
constexpr const char* kEmailAddress = "1.2.840.113549.1.9.1";

void fill(std::span<char> field, std::string_view text) noexcept
{
    const std::string_view kept = platform::wholeCharacters(text, field.size() - 1);
    *std::copy(kept.begin(), kept.end(), field.begin()) = '\0';
}

std::string textOf(const platform::Date& date)
{
    return std::to_string(date.year) + '-' + std::to_string(date.month) + '-' + std::to_string(date.day);
}

void describe(const Certificate& certificate, CertInfoRecord& record)
{
    fill(record.szSubject, certificate.displayName(Certificate::Party::subject));
    fill(record.szOrganisation, certificate.subjectAttribute(kOrganisation));
    fill(record.szOrganisationalUnit, certificate.subjectAttribute(kOrganisationalUnit));
    fill(record.szLocality, certificate.subjectAttribute(kLocality));
    fill(record.szState, certificate.subjectAttribute(kState));
    fill(record.szCountry, certificate.subjectAttribute(kCountry));
    fill(record.szIssuer, certificate.displayName(Certificate::Party::issuer));
    fill(record.szEmail, certificate.subjectAttribute(kEmailAddress));
    fill(record.szNotBefore, textOf(certificate.notBefore()));
    fill(record.szNotAfter, textOf(certificate.notAfter()));
}

}  // namespace

std::optional<DWORD> QK_GetCertKeySpec(const Certificate& certificate) noexcept
{
    constexpr BYTE kDigitalSignature = 0x80;
    const std::optional<BYTE> usage = certificate.keyUsage();
    if (!usage)
        return std::nullopt;
    return (*usage & kDigitalSignature) != 0 ? AT_SIGNATURE : AT_KEYEXCHANGE;
}

}  // namespace qk

using namespace qk;

DWORD QKAPI QKGetCertInfo(const BYTE* pbCert, DWORD dwCertLen, CertInfoRecord* pCertInfo)
{
    ApiCall call;
    call.traceNumber("dwCertLen [in] = %d , 0x%08x", dwCertLen);
    if (!isAcceptedForDecoding(pbCert, dwCertLen) || !pCertInfo)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CryptoScope scope;
        const Certificate certificate{{pbCert, dwCertLen}};
        require(bool{certificate}, QK_ERR_GENERAL);
        describe(certificate, *pCertInfo);
    });
}

DWORD QKAPI QKGetCertExtInfo(HANDLE hCard, const BYTE* pbCert, DWORD dwCertLen, const char* szOID,
                             BYTE* pbValue, DWORD* pdwValueLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!hCard || !isAcceptedForDecoding(pbCert, dwCertLen) || !szOID || !pdwValueLen)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CryptoScope scope;
        const Certificate certificate{{pbCert, dwCertLen}};
        if (!certificate)
            call.leave(certificate.systemError());
        if (const std::optional<ByteView> value = certificate.extension(szOID))
            OutputBuffer{pbValue, *pdwValueLen}.deliver(*value);
    });
}
