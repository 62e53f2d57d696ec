// Registering certificates in the user's store, and removing them.

#include "api/Containers.h"
#include "api/QK_CertManage_Info.h"
#include "base/Libcrypto.h"
#include "core/ApiCall.h"
#include "platform/CertStore.h"

#include <mutex>

using namespace qk;
using platform::CertStore;
using platform::KeyProviderInfo;
using platform::toSystemText;

namespace {

/// PROV_RSA_FULL, which only Windows defines.
constexpr DWORD kProviderType = 1;

constexpr DWORD kLargestRegisteredFromToken = 3072;

platform::CriticalSection g_registrationLock;

void QK_AddCertToStore(const platform::Certificate& certificate, const KeyProviderInfo& info)
{
    CertStore store;
    check(store.systemError());
    std::optional<KeyProviderInfo> held;
    check(store.find(certificate, held));
    const bool isHeldForAnother = held && held->container != info.container;
    check(store.add(certificate, info,
                    isHeldForAnother ? CertStore::Disposition::addAlways
                                     : CertStore::Disposition::replaceExisting));
}

void registerCertificate(ByteView der, const char* container, const char* provider)
{
    const CryptoScope scope;
    const platform::Certificate certificate{der};
    check(certificate.systemError());
    QK_AddCertToStore(certificate, {toSystemText(container), toSystemText(provider), kProviderType,
                                    QK_GetCertKeySpec(certificate).value_or(0)});
}

/// Without a container, those of every container.
void removeCertificates(const platform::SystemText& provider,
                        const std::optional<platform::SystemText>& container)
{
    const CryptoScope scope;
    CertStore store;
    check(store.systemError());
    check(store.removeIf([&](const KeyProviderInfo& info) {
        return info.provider == provider && info.providerType == kProviderType &&
               (!container || info.container == container);
    }));
}

/// Runs the steps, and then the closing call whatever they gave. The first failure counts.
void runAndClose(HANDLE hCard, auto&& steps, DWORD(QKAPI* close)(HANDLE))
{
    const DWORD result = resultOf(steps);
    const DWORD closingResult = close(hCard);
    check(result);
    check(closingResult);
}

/// After a failure the handle would stay valid, but nobody is left to try again.
DWORD QKAPI disconnectForGood(HANDLE hCard)
{
    const DWORD result = QKDisconnectDev(hCard);
    if (result != ERROR_SUCCESS)
        delete static_cast<CardHandle*>(hCard);
    return result;
}

enum class FailedRead { isPassedOver, endsTheCall };

void registerContainers(HANDLE hCard, const char* provider, FailedRead failedRead)
{
    Containers containers{QK_CheckHandle(hCard)};
    Bytes certificate(kLargestRegisteredFromToken);
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        ContainerRecord& record = containers.record(slot);
        const std::string name{record.name()};
        for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
            if (name.empty() || !record.hasKeyPair(keySpec) || record.certificateLength(keySpec) == 0)
                continue;
            DWORD length = lengthOf(certificate);
            const DWORD result = QKReadCert(hCard, name.c_str(), keySpec, certificate.data(), &length);
            if (result == ERROR_SUCCESS)
                QKRegistCertByData(certificate.data(), length, name.c_str(), provider);
            else if (failedRead == FailedRead::endsTheCall)
                fail(result);
        }
    }
}

void registerToken(HANDLE hCard, const char* provider, FailedRead failedRead)
{
    const auto steps = [&] { registerContainers(hCard, provider, failedRead); };
    if (holdsTransaction(QK_CheckHandle(hCard))) {
        steps();
    } else {
        check(QKBeginTransaction(hCard));
        runAndClose(hCard, steps, QKEndTransaction);
    }
}

}  // namespace

DWORD QKAPI QKRegistCertByData(const BYTE* pbCert, DWORD dwCertLen, const char* szContainer,
                               const char* szCSPName)
{
    ApiCall call;
    call.traceNumber("dwCertLen [in] = %d , 0x%08x", dwCertLen);
    call.trace("szContainer [in] = %s", szContainer);
    call.trace("szCSPName [in] = %s", szCSPName);
    if (isNullOrEmpty(szCSPName) || isNullOrEmpty(szContainer) || !isAcceptedForDecoding(pbCert, dwCertLen))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const DWORD result = resultOf([&] {
            registerCertificate({pbCert, dwCertLen}, szContainer, szCSPName);
        });
        require(result == ERROR_SUCCESS, QK_ERR_GENERAL);
    });
}

DWORD QKAPI QKUnRegistAllCert(const char* szCSPName)
{
    ApiCall call;
    call.trace("szCSPName [in] = %s", szCSPName);
    if (isNullOrEmpty(szCSPName))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] { removeCertificates(toSystemText(szCSPName), std::nullopt); });
}

DWORD QKAPI QKUnRegistCertByData(const char* szCSPName, const char* szContainer)
{
    ApiCall call;
    call.trace("szCSPName [in] = %s", szCSPName);
    call.trace("szContainer [in] = %s", szContainer);
    if (!szCSPName || !szContainer)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] { removeCertificates(toSystemText(szCSPName), toSystemText(szContainer)); });
}

DWORD QKAPI QKRegistCertByHandle(HANDLE hCard, const char* szCSPName)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szCSPName [in] = %s", szCSPName);
    if (isNullOrEmpty(szCSPName))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] { registerToken(hCard, szCSPName, FailedRead::isPassedOver); });
}

DWORD QKAPI QKRegistCertByReaderName(const char* szReaderName, const char* szCSPName)
{
    ApiCall call;
    call.trace("szReaderName [in] = %s", szReaderName);
    call.trace("szCSPName [in] = %s", szCSPName);
    if (isNullOrEmpty(szReaderName) || isNullOrEmpty(szCSPName))
        return ERROR_INVALID_PARAMETER;

    const std::scoped_lock lock{g_registrationLock};
    return call.complete([&] {
        // A connection that fails late has been handed out all the same.
        HANDLE hCard = nullptr;
        const DWORD result = QKConnectDev(szReaderName, &hCard);
        require(hCard, result);
        const auto steps = [&] {
            check(result);
            registerToken(hCard, szCSPName, FailedRead::endsTheCall);
        };
        runAndClose(hCard, steps, disconnectForGood);
    });
}
