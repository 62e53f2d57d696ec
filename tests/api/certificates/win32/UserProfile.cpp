#include "api/certificates/UserProfile.h"

#include "platform/win32/CryptHandles.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

using namespace platform;

StoreHandle openStore()
{
    return StoreHandle{CertOpenSystemStoreA(0, "MY")};
}

std::string narrow(std::wstring_view ascii)
{
    return {ascii.begin(), ascii.end()};
}

StoreEntry entryOf(const CertContext& context)
{
    const Bytes certificate(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    CRYPT_KEY_PROV_INFO buffer[64];
    DWORD size = sizeof buffer;
    if (!CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer, &size))
        return {certificate, "", "", 0, 0};
    const CRYPT_KEY_PROV_INFO& info = buffer[0];
    EXPECT_EQ(info.dwFlags | info.cProvParam, 0U);
    return {certificate, narrow(info.pwszContainerName), narrow(info.pwszProvName), info.dwKeySpec,
            info.dwProvType};
}

}  // namespace

std::vector<StoreEntry> storeEntries()
{
    std::vector<StoreEntry> entries;
    const StoreHandle store = openStore();
    for (CertContext next = nextCertificate(store); next; next = nextCertificate(store, std::move(next)))
        entries.push_back(entryOf(next));
    return entries;
}

void emptyStore()
{
    const StoreHandle store = openStore();
    while (CertContext first = nextCertificate(store))
        ASSERT_TRUE(CertDeleteCertificateFromStore(first.release()));
    CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

void addToStore(const StoreEntry& entry)
{
    std::wstring container{entry.container.begin(), entry.container.end()};
    std::wstring provider{entry.provider.begin(), entry.provider.end()};
    const CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), entry.providerType, 0, 0,
                                   nullptr,          entry.keySpec};
    const CertContext context = decodeCertificate(entry.certificate);
    if (entry.providerType != 0)
        CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
    ASSERT_TRUE(
        CertAddCertificateContextToStore(openStore().get(), context.get(), CERT_STORE_ADD_NEW, nullptr));
}

std::vector<std::string> softwareKeyContainers()
{
    HCRYPTPROV provider = 0;
    EXPECT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    std::vector<std::string> names;
    BYTE name[MAX_PATH + 1];
    for (DWORD size = sizeof name; CryptGetProvParam(provider, PP_ENUMCONTAINERS, name, &size,
                                                     names.empty() ? CRYPT_FIRST : CRYPT_NEXT);
         size = sizeof name)
        names.emplace_back(reinterpret_cast<const char*>(name));
    CryptReleaseContext(provider, 0);
    return names;
}

void setDefaultKeyContainer(bool exists)
{
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                     exists ? CRYPT_NEWKEYSET : CRYPT_DELETEKEYSET));
    if (exists)
        CryptReleaseContext(provider, 0);
}

}  // namespace qk::test
