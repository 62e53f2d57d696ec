// Importing an RSA key pair and its certificate from PKCS #12 data.

#include "api/QK_CertManage_Info.h"
#include "api/QK_Encrypt_RSA_Keys.h"
#include "core/ApiCall.h"
#include "platform/Owned.h"
#include "platform/Pkcs12.h"
#include "platform/Uuid.h"

#include <openssl/bn.h>

using namespace qk;
using platform::Certificate;
using platform::Pkcs12;

namespace {

/// What goes from the data to the token.
struct Identity {
    Bytes certificate;
    RsaKeyRecord key;
    DWORD ownKeySpec = 0;
    DWORD keySpecOnToken = 0;
};

constexpr bool isKeySpec(DWORD value) noexcept
{
    return value == AT_KEYEXCHANGE || value == AT_SIGNATURE;
}

bool isSelfSigned(const Certificate& certificate) noexcept
{
    return std::ranges::equal(certificate.encodedName(Certificate::Party::subject),
                              certificate.encodedName(Certificate::Party::issuer));
}

/// A key of three primes would lose one on its way to the token, and sign wrongly there.
bool isProductOfItsPrimes(const mncsp_rsa_st& key)
{
    const Owned<BN_CTX, BN_CTX_free> numbers{BN_CTX_secure_new()};
    require(numbers != nullptr, ERROR_NOT_ENOUGH_MEMORY);
    BN_CTX_start(numbers.get());
    const auto numberFrom = [&](ByteView bytes) {
        BIGNUM* number = BN_CTX_get(numbers.get());
        require(number && BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), number),
                ERROR_NOT_ENOUGH_MEMORY);
        return number;
    };

    const RsaCrtParts parts = crtPartsOf(key.mn_RSA_pri_st);
    BIGNUM* product = numberFrom({});
    require(BN_mul(product, numberFrom(parts.p), numberFrom(parts.q), numbers.get()),
            ERROR_NOT_ENOUGH_MEMORY);
    return BN_cmp(product, numberFrom(publicPartsOf(key.mn_RSA_pub_st).modulus)) == 0;
}

/// Returns the key's own specification, which is found by asking where the system names neither.
DWORD exportKey(const Pkcs12& file, std::size_t entry, DWORD namedKeySpec, mncsp_rsa_st& key)
{
    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        if (isKeySpec(namedKeySpec) && keySpec != namedKeySpec)
            continue;
        const Pkcs12::Export result = file.exportKey(entry, keySpec, key);
        if (result == Pkcs12::Export::noSuchKey)
            continue;
        require(result != Pkcs12::Export::failed, QK_ERR_P12_KEY_EXPORT);
        requireArgument(result == Pkcs12::Export::done &&
                        findRsaKeySize(&RsaKeySize::bits, key.mn_RSA_pub_st.dwbits) &&
                        isProductOfItsPrimes(key));
        return keySpec;
    }
    fail(QK_ERR_P12_KEY_EXPORT);
}

/// The first certificate that is not self-signed and has its key.
Identity identityIn(const Pkcs12& file)
{
    for (std::size_t i = 0; i < file.entries().size(); ++i) {
        const Pkcs12::Entry& entry = file.entries()[i];
        const Certificate certificate{entry.certificate};
        if (!certificate || isSelfSigned(certificate) || !entry.keySpec)
            continue;
        Identity identity;
        identity.certificate = entry.certificate;
        identity.ownKeySpec = exportKey(file, i, *entry.keySpec, identity.key);
        identity.keySpecOnToken = QK_GetCertKeySpec(certificate).value_or(identity.ownKeySpec);
        return identity;
    }
    fail(QK_ERR_P12_KEY_EXPORT);
}

Identity readIdentity(ByteView data, const char* password, const Tracer& tracer)
{
    require(Pkcs12::isSupported(), QK_ERR_P12_PLATFORM);
    const CryptoScope scope;
    // The import succeeds all the same, but the key stays in the user's profile.
    const auto keySetLeft = [&tracer](const std::string& container, const std::string& provider,
                                      Pkcs12::KeySetKept why, DWORD error) {
        if (why == Pkcs12::KeySetKept::notDeleted)
            tracer.traceAt(MNLOG_LEVEL::error, "key set %s of %s not deleted: 0x%08x", container, provider,
                           error);
        else
            tracer.traceAt(MNLOG_LEVEL::error, "key set %s of %s not identified, not deleted", container,
                           provider);
    };
    if (const Pkcs12 file{data, password ? password : "", keySetLeft})
        return identityIn(file);

    // Programs disagree on whether "no password" is an empty one or none at all.
    require(isNullOrEmpty(password), QK_ERR_P12_IMPORT);
    const Pkcs12 file{data, nullptr, keySetLeft};
    require(bool{file}, QK_ERR_P12_IMPORT);
    return identityIn(file);
}

std::string containerName(const char* wanted)
{
    if (*wanted != '\0') {
        requireArgument(isValidContainerName(wanted));
        return wanted;
    }
    std::string name = platform::newUuidText();
    require(!name.empty(), QK_ERR_GENERAL);
    return name;
}

/// The container of that name, which is created if need be. When the card shows the slot that the image
/// offered in use, the image has been rebuilt from the card and the choice is made again, at most once a
/// slot.
Container QK_CreateP12Container(const CardHandle& card, std::string_view name)
{
    Containers all{card};
    for (unsigned choice = 0; choice < kContainerSlots; ++choice) {
        if (const std::optional<unsigned> slot = all.find(name, Containers::Among::used))
            return {std::move(all), *slot};

        const unsigned slot = all.claimSlot(name);
        all.beginChange();
        if (all.createRecordEF(slot, kUserWrites)) {
            all.commitNewRecord(slot);
            return {std::move(all), slot};
        }
    }
    fail(QK_ERR_FILE_EXISTS);
}

void QK_ImportRsaKeyPair(Container& container, DWORD keySpec, const mncsp_rsa_st& key)
{
    const RsaKeySize& size = rsaKeySizeOf(key.mn_RSA_pub_st.dwbits);
    markNewRsaKey(container, keySpec);
    container.all().beginChange();
    for (const EfDescriptor& file :
         {container.publicKeyEF(keySpec, size.publicFileSize),
          container.privateKeyEF(keySpec, size.privateFileSize, QK_EFTYPE_PRIKEY)}) {
        checkAccepting(QK_ERR_FILE_NOT_FOUND, container.files().tryDeleteEF(file.id));
        container.files().createEF(file);
    }
    QK_WriteRsaKeyEFs(container, keySpec, key);
    container.writeBack();
}

}  // namespace

DWORD QKAPI QKImportP12Cert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbP12Data,
                            DWORD dwP12DataLen, const char* szP12PWD)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szContainerName [in] = %s", szContainerName);
    call.traceKeySpec(dwKeySpec);
    if (!szContainerName || !pbP12Data)
        return ERROR_INVALID_PARAMETER;
    call.trace("pbP12Data [in] = %s", Masked{});
    call.traceNumber("dwP12DataLen [in] = %d , 0x%08x ", dwP12DataLen);
    call.trace("szP12PWD [in] = %s", maskedOrNull(szP12PWD));
    if (!isAcceptedForDecoding(pbP12Data, dwP12DataLen))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const Identity identity = readIdentity({pbP12Data, dwP12DataLen}, szP12PWD, call);
        requireArgument(!isKeySpec(dwKeySpec) || dwKeySpec == identity.ownKeySpec);
        const std::string name = containerName(szContainerName);

        CardFiles{card.device}.selectDF(QK_DF_CONTAINER);
        Container container = QK_CreateP12Container(card, name);
        QK_ImportRsaKeyPair(container, identity.keySpecOnToken, identity.key);
        check(QKWriteCert(hCard, name.c_str(), identity.keySpecOnToken, identity.certificate.data(),
                          lengthOf(identity.certificate)));
    });
}
