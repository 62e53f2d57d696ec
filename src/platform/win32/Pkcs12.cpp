#include "platform/Pkcs12.h"

#include "platform/win32/CryptHandles.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace qk::platform {
namespace {

/// It never grows, so no copy is left behind.
template <class Unit>
struct WipedBuffer {
    ~WipedBuffer() { SecureZeroMemory(units.data(), units.size() * sizeof(Unit)); }

    std::vector<Unit> units;
};

void releaseProvider(const HCRYPTPROV* provider) noexcept
{
    CryptReleaseContext(*provider, 0);
}

void destroyKey(const HCRYPTKEY* key) noexcept
{
    CryptDestroyKey(*key);
}

/// Tells whether the key went to the user's profile.
StoreHandle importStore(std::span<const BYTE> data, const char* password, bool& inProfile)
{
    WipedBuffer<wchar_t> wide;
    if (password) {
        wide.units.resize(std::strlen(password) + 1);
        if (!MultiByteToWideChar(CP_ACP, 0, password, -1, wide.units.data(), wide.units.size()))
            return nullptr;
    }
    CRYPT_DATA_BLOB blob{data.size(), const_cast<BYTE*>(data.data())};
    const auto importWith = [&](DWORD flags) {
        return StoreHandle{PFXImportCertStore(&blob, password ? wide.units.data() : nullptr, flags)};
    };

    // Older systems refuse the flag that keeps the keys off the disk, and only there is the key stored in the
    // user's profile. The data could ask for the machine's containers, and only the user's are cleared up.
    StoreHandle store = importWith(CRYPT_EXPORTABLE | PKCS12_NO_PERSIST_KEY);
    const DWORD error = GetLastError();
    if (store || (error != static_cast<DWORD>(NTE_BAD_FLAGS) && error != ERROR_INVALID_PARAMETER))
        return store;
    inProfile = true;
    return importWith(CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
}

Pkcs12::Export exportBlob(HCRYPTPROV provider, DWORD keySpec, DWORD type, std::vector<BYTE>& blob)
{
    HCRYPTKEY key = 0;
    if (!CryptGetUserKey(provider, keySpec, &key))
        return Pkcs12::Export::noSuchKey;
    const Owned<const HCRYPTKEY, destroyKey> owner{&key};

    DWORD size = 0;
    if (!CryptExportKey(key, 0, type, 0, nullptr, &size))
        return Pkcs12::Export::failed;
    blob.resize(size);
    return CryptExportKey(key, 0, type, 0, blob.data(), &size) ? Pkcs12::Export::done
                                                               : Pkcs12::Export::failed;
}

/// Takes a number, low byte first, off the front of a blob and right-aligns it in a field, high byte first.
void QK_SwapBytes(std::span<const BYTE>& blob, std::size_t length, std::span<BYTE> field) noexcept
{
    std::ranges::reverse_copy(blob.first(length), field.last(length).begin());
    blob = blob.subspan(length);
}

bool fillRecord(std::span<const BYTE> blob, mn_RSA_pub_st& publicHalf, mn_RSA_pri_st& privateHalf) noexcept
{
    constexpr DWORD kPrivateRsaMagic = 0x32415352;  // "RSA2"
    constexpr std::size_t kCrtParts = 5;
    RSAPUBKEY header;
    if (blob.size() < sizeof(BLOBHEADER) + sizeof header)
        return false;
    std::memcpy(&header, &blob[sizeof(BLOBHEADER)], sizeof header);
    blob = blob.subspan(sizeof(BLOBHEADER) + offsetof(RSAPUBKEY, pubexp));

    const std::size_t length = header.bitlen / 8;
    if (header.magic != kPrivateRsaMagic || length > sizeof publicHalf.byModulus ||
        blob.size() < sizeof header.pubexp + length + kCrtParts * (length / 2))
        return false;

    publicHalf.dwbits = privateHalf.dwbits = header.bitlen;
    QK_SwapBytes(blob, sizeof header.pubexp, {publicHalf.bypublicExponent, sizeof header.pubexp});
    QK_SwapBytes(blob, length, publicHalf.byModulus);
    for (auto* part : {&privateHalf.byprime[0], &privateHalf.byprime[1], &privateHalf.byprimeExponent[0],
                       &privateHalf.byprimeExponent[1], &privateHalf.bycoefficient})
        QK_SwapBytes(blob, length / 2, *part);
    return true;
}

/// Empty when the provider has none.
std::string textParameter(HCRYPTPROV provider, DWORD parameter)
{
    char text[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    return CryptGetProvParam(provider, parameter, reinterpret_cast<BYTE*>(text), &size, 0) ? text : "";
}

bool holdTheSameKey(HCRYPTPROV one, HCRYPTPROV other)
{
    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        std::vector<BYTE> first;
        std::vector<BYTE> second;
        if (exportBlob(one, keySpec, PUBLICKEYBLOB, first) == Pkcs12::Export::done &&
            exportBlob(other, keySpec, PUBLICKEYBLOB, second) == Pkcs12::Export::done && first == second)
            return true;
    }
    return false;
}

/// A key container of the user's software provider.
struct KeyContainer {
    std::string name;
    std::string provider;
    DWORD providerType = 0;

    bool acquire(HCRYPTPROV& handle, DWORD flags) const noexcept
    {
        return CryptAcquireContextA(&handle, name.c_str(), provider.c_str(), providerType,
                                    flags | CRYPT_SILENT);
    }
};

/// The names of the user's key containers; none when they cannot all be listed.
using ContainerNames = std::optional<std::set<std::string>>;

ContainerNames listContainers()
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return std::nullopt;
    const Owned<const HCRYPTPROV, releaseProvider> owner{&provider};

    std::set<std::string> names;
    for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
        char name[MAX_PATH + 1] = {};
        DWORD size = sizeof name;
        if (!CryptGetProvParam(provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &size, flags))
            return GetLastError() == ERROR_NO_MORE_ITEMS ? ContainerNames{names} : std::nullopt;
        names.insert(name);
    }
}

/// A key container that an import left, and whether it is known to be new and to hold the key.
struct StoredKeySet {
    KeyContainer container;
    bool identified = false;
};

/// Where the import may have stored a key after all, as Wine does whatever the flags say; none where it used
/// a container that the user had before. The container is going to be deleted, so it is identified only when
/// the listings show it new and it holds that key: the data may have been exported from one that the user
/// still has, and the listings show one provider's containers alone.
std::optional<StoredKeySet> containerBehind(HCRYPTPROV imported, const ContainerNames& before)
{
    StoredKeySet stored{{textParameter(imported, PP_CONTAINER), textParameter(imported, PP_NAME)}};
    KeyContainer& container = stored.container;
    if (before && before->contains(container.name))
        return std::nullopt;

    const ContainerNames now = listContainers();
    DWORD size = sizeof container.providerType;
    HCRYPTPROV opened = 0;
    if (before && now && now->contains(container.name) &&
        CryptGetProvParam(imported, PP_PROVTYPE, reinterpret_cast<BYTE*>(&container.providerType), &size,
                          0) &&
        container.acquire(opened, 0)) {
        const Owned<const HCRYPTPROV, releaseProvider> owner{&opened};
        stored.identified = holdTheSameKey(imported, opened);
    }
    return stored;
}

/// CryptoAPI cannot reach such a key; elliptic curves, for one, belong to its successor.
bool hasKeyOfOtherAlgorithm(const CertContext& certificate) noexcept
{
    return hasProperty(certificate, CERT_KEY_CONTEXT_PROP_ID) &&
           std::strcmp(certificate->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId, szOID_RSA_RSA) != 0;
}

}  // namespace

struct Pkcs12::Native {
    const KeySetLeft keySetLeft;
    const ContainerNames namesBefore = listContainers();
    bool inProfile = false;
    StoreHandle store;
    std::vector<HCRYPTPROV> providerOfEntry;  ///< 0 for none; the store owns them
    std::vector<KeyContainer> containers;

    explicit Native(KeySetLeft told) : keySetLeft{std::move(told)} {}

    // A provider may write its container once more when it is released, so the store goes first.
    ~Native()
    {
        store.reset();
        for (const KeyContainer& container : containers) {
            HCRYPTPROV unused = 0;
            if (!container.acquire(unused, CRYPT_DELETEKEYSET) && keySetLeft)
                keySetLeft(container.name, container.provider, KeySetKept::notDeleted, GetLastError());
        }
    }

    /// Marks what the import stored for the key for deletion. Where the key was meant to go to the user's
    /// profile, and so surely went somewhere, a key set that cannot be marked is told of.
    void noteKeySet(HCRYPTPROV provider)
    {
        std::optional<StoredKeySet> stored = containerBehind(provider, namesBefore);
        if (stored && stored->identified)
            containers.push_back(std::move(stored->container));
        else if (stored && inProfile && keySetLeft)
            keySetLeft(stored->container.name, stored->container.provider, KeySetKept::notIdentified, 0);
    }

    Entry take(const CertContext& certificate)
    {
        // A key that was not stored can only be had as the handle that its certificate has cached.
        constexpr DWORD kFlags = CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_CACHE_FLAG;
        HCRYPTPROV provider = 0;
        DWORD keySpec = 0;
        BOOL isOurs = FALSE;
        if (!CryptAcquireCertificatePrivateKey(certificate.get(), kFlags, nullptr, &provider, &keySpec,
                                               &isOurs))
            provider = 0;
        if (provider)
            noteKeySet(provider);
        providerOfEntry.push_back(provider);

        const BYTE* der = certificate->pbCertEncoded;
        const bool hasKey = provider || hasKeyOfOtherAlgorithm(certificate);
        return {{der, der + certificate->cbCertEncoded}, hasKey ? std::optional{keySpec} : std::nullopt};
    }
};

bool Pkcs12::isSupported() noexcept
{
    constexpr DWORD kWindows9x = 0x80000000;
    return (GetVersion() & kWindows9x) == 0;
}

Pkcs12::Pkcs12(std::span<const BYTE> data, const char* password, const KeySetLeft& keySetLeft)
{
    auto native = std::make_unique<Native>(keySetLeft);
    const StoreHandle& store = native->store = importStore(data, password, native->inProfile);
    if (!store)
        return;
    for (CertContext next = nextCertificate(store); next; next = nextCertificate(store, std::move(next)))
        entries_.push_back(native->take(next));
    native_ = std::move(native);
}

Pkcs12::~Pkcs12() = default;

Pkcs12::Export Pkcs12::exportKey(std::size_t entry, DWORD keySpec, mncsp_rsa_st& key) const
{
    const HCRYPTPROV provider = native_->providerOfEntry.at(entry);
    if (!provider)
        return entries_[entry].keySpec ? Export::unfit : Export::noSuchKey;

    WipedBuffer<BYTE> blob;
    if (const Export result = exportBlob(provider, keySpec, PRIVATEKEYBLOB, blob.units);
        result != Export::done)
        return result;
    return fillRecord(blob.units, key.mn_RSA_pub_st, key.mn_RSA_pri_st) ? Export::done : Export::unfit;
}

}  // namespace qk::platform
