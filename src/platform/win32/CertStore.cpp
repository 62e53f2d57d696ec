#include "platform/CertStore.h"

#include "platform/win32/CryptHandles.h"

#include <vector>

namespace qk::platform {
namespace {

std::optional<SystemText> textIfPresent(const wchar_t* text)
{
    return text ? std::optional<SystemText>{text} : std::nullopt;
}

DWORD readProviderInfo(const CertContext& certificate, KeyProviderInfo& info)
{
    DWORD size = 0;
    const auto fetch = [&](void* buffer) {
        return CertGetCertificateContextProperty(certificate.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer,
                                                 &size);
    };
    if (!fetch(nullptr))
        return lastFailure();

    // The record's texts follow it in the same buffer.
    std::vector<CRYPT_KEY_PROV_INFO> buffer(size / sizeof(CRYPT_KEY_PROV_INFO) + 1);
    if (!fetch(buffer.data()))
        return lastFailure();
    const CRYPT_KEY_PROV_INFO& stored = buffer.front();
    info = {textIfPresent(stored.pwszContainerName), textIfPresent(stored.pwszProvName), stored.dwProvType,
            stored.dwKeySpec};
    return ERROR_SUCCESS;
}

/// Windows has written every change already. Wine overlooks a replacement, and after a deletion it never
/// sees the store closed.
void commit(const StoreHandle& store) noexcept
{
    CertControlStore(store.get(), CERT_STORE_CTRL_COMMIT_FORCE_FLAG, CERT_STORE_CTRL_COMMIT, nullptr);
}

}  // namespace

struct CertStore::Native {
    StoreHandle store;
    DWORD error = ERROR_SUCCESS;
};

CertStore::CertStore() : native_{std::make_unique<Native>()}
{
    native_->store.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                       CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_NO_CRYPT_RELEASE_FLAG,
                                       L"MY"));
    if (!native_->store)
        native_->error = lastFailure();
}

CertStore::~CertStore() = default;

DWORD CertStore::systemError() const noexcept
{
    return native_->error;
}

DWORD CertStore::find(const Certificate& certificate, std::optional<KeyProviderInfo>& found) const
{
    found.reset();
    const CertContext wanted = decodeCertificate(certificate.encoded());
    if (!wanted)
        return lastFailure();
    const CertContext entry{CertFindCertificateInStore(native_->store.get(), kCertificateEncoding, 0,
                                                       CERT_FIND_EXISTING, wanted.get(), nullptr)};
    return entry ? readProviderInfo(entry, found.emplace()) : ERROR_SUCCESS;
}

DWORD CertStore::add(const Certificate& certificate, const KeyProviderInfo& info, Disposition disposition)
{
    CRYPT_KEY_PROV_INFO property = {};
    property.pwszContainerName = const_cast<wchar_t*>(info.container->c_str());
    property.pwszProvName = const_cast<wchar_t*>(info.provider->c_str());
    property.dwProvType = info.providerType;
    property.dwKeySpec = info.keySpec;

    const DWORD how =
        disposition == Disposition::addAlways ? CERT_STORE_ADD_ALWAYS : CERT_STORE_ADD_REPLACE_EXISTING;
    const CertContext entry = decodeCertificate(certificate.encoded());
    const bool added =
        entry && CertSetCertificateContextProperty(entry.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &property) &&
        CertAddCertificateContextToStore(native_->store.get(), entry.get(), how, nullptr);
    if (!added)
        return lastFailure();
    commit(native_->store);
    return ERROR_SUCCESS;
}

DWORD CertStore::removeIf(const std::function<bool(const KeyProviderInfo&)>& isUnwanted)
{
    // Wine's enumeration never gets past an entry that has been deleted, so that comes afterwards.
    std::vector<CertContext> unwanted;
    const StoreHandle& store = native_->store;
    for (CertContext next = nextCertificate(store); next; next = nextCertificate(store, std::move(next))) {
        if (!hasProperty(next, CERT_KEY_PROV_INFO_PROP_ID))
            continue;
        KeyProviderInfo info;
        if (const DWORD error = readProviderInfo(next, info))
            return error;
        if (isUnwanted(info))
            unwanted.push_back(CertContext{CertDuplicateCertificateContext(next.get())});
    }

    DWORD firstFailure = ERROR_SUCCESS;
    for (CertContext& entry : unwanted) {
        if (!CertDeleteCertificateFromStore(entry.release()) && firstFailure == ERROR_SUCCESS)
            firstFailure = lastFailure();
    }
    if (!unwanted.empty())
        commit(store);
    return firstFailure;
}

}  // namespace qk::platform
