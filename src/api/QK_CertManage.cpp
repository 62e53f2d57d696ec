// Reading and writing a container's certificates.

#include "api/Containers.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global_Cache.h"

using namespace qk;

namespace {

constexpr DWORD kLargestStoredCertificate = 10240;

/// Puts a certificate into the image if there is room for it, and says whether there was.
bool keepCopy(CertificateCopy& copy, ByteView certificate)
{
    copy = {};
    if (certificate.size() > copy.bytes.size())
        return false;
    copyInto(copy.bytes, certificate);
    copy.isPresent = 1;
    return true;
}

/// Puts a copy into the image as the cache holds it now, if that still shows this container in the slot with
/// a certificate of that length and no copy of it; otherwise another caller has changed it since, and it is
/// theirs. Says whether it did.
bool shareCopy(Container& container, DWORD keySpec, DWORD length, const CertificateCopy& copy)
{
    bool isShared = false;
    updateContainerCache(container.all().card(), container.all().version(), [&](ContainerInfoImage& image) {
        ContainerRecord& shared = image.records[container.slot()];
        if (!image.directory.isUsed(container.slot()) || shared.name() != container.record().name() ||
            shared.certificateLength(keySpec) != length || shared.certificateCopy(keySpec).isPresent)
            return false;
        shared.certificateCopy(keySpec) = copy;
        isShared = true;
        return true;
    });
    return isShared;
}

/// Whether the card still holds the certificate that was read. Any bytes are a certificate to QKWriteCert, so
/// one that replaced it may share all but its end.
bool isStillOnCard(const Container& container, DWORD keySpec, ByteView certificate)
{
    bool isSame = false;
    resultOf([&] {
        const CardFiles files = container.files();
        if (files.sizeOf(container.keyEFs(keySpec).certificate) != certificate.size())
            return;
        Bytes now(certificate.size());
        files.read(now);
        isSame = std::ranges::equal(now, certificate);
    });
    return isSame;
}

void readCertificate(Container& container, DWORD keySpec, ByteSpan certificate)
{
    // Any process may have written the image, so the flag alone does not vouch for the length.
    CertificateCopy& copy = container.record().certificateCopy(keySpec);
    if (copy.isPresent && certificate.size() <= copy.bytes.size()) {
        copyFrontInto(certificate, copy.bytes);
        return;
    }
    container.files().selectAndRead(container.keyEFs(keySpec).certificate, certificate);
    // A record that gives no length holds no certificate, whatever EF a new key or a cut-off write left:
    // there is no copy to share, and the image is true.
    if (certificate.empty())
        return;
    // A caller that deletes the certificate after this read empties the image first; but that may come
    // before this copy, and another caller may have rebuilt the image since. So the card is asked again once
    // the copy is made.
    if (keepCopy(copy, certificate) && shareCopy(container, keySpec, lengthOf(certificate), copy) &&
        !isStillOnCard(container, keySpec, certificate))
        container.all().abandonCache();
}

/// From the deletion of the old certificate until the new one is whole, the card's record gives no length for
/// it, so that no process takes a part of either for a certificate, wherever the writer stops.
void writeCertificate(Container& container, DWORD keySpec, ByteView certificate)
{
    Containers& all = container.all();
    ContainerRecord& record = container.record();
    const CardFiles files = container.files();
    const DWORD id = container.keyEFs(keySpec).certificate;
    const EfDescriptor file{id, QK_EFTYPE_BINARY, kUserWrites, lengthOf(certificate)};
    all.beginChange();
    const auto isGone = [](DWORD result) {
        return result == ERROR_SUCCESS || result == QK_ERR_FILE_NOT_FOUND;
    };
    const auto forgetTheOldLength = [&] {
        if (record.certificateLength(keySpec) != 0) {
            container.forgetCertificate(keySpec);
            all.writeRecord(container.slot());
        }
    };
    // A deletion whose answer was lost may have been done, which a second one tells. When that answer is lost
    // too, only the card can say whether the EF is there.
    DWORD deletion = files.tryDeleteEF(id);
    bool isRefused = deletion == QK_ERR_CARD_RESPONSE;
    if (!isGone(deletion)) {
        deletion = files.tryDeleteEF(id);
        isRefused = isRefused || deletion == QK_ERR_CARD_RESPONSE;
    }
    bool isCreated = false;
    if (!isGone(deletion)) {
        const DWORD lookup = ZOR_SelEF(files.device(), id);
        if (lookup != QK_ERR_FILE_NOT_FOUND) {
            check(lookup);
            // While it is, the creation shows why the card keeps it; it succeeds only where another caller
            // has deleted the EF since, and the new one is then written as below. Where the card refused
            // either deletion, the old certificate stays as the record gives it. After deletions that went
            // unanswered the record's length goes first, as on every path that creates the EF.
            if (!isRefused)
                forgetTheOldLength();
            files.createEF(file);
            isCreated = true;
        }
    }
    forgetTheOldLength();
    if (isCreated)
        files.selectEF(id);
    else
        files.createEF(file);
    files.write(certificate);

    record.certificateLength(keySpec) = lengthOf(certificate);
    record.keyPairFlags |= keySpec;
    keepCopy(record.certificateCopy(keySpec), certificate);
    container.writeBack();
}

}  // namespace

DWORD QKAPI QKReadCert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, BYTE* pbCert,
                       DWORD* pdwCertLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szContainerName [in] = %s", szContainerName);
    if (!pdwCertLen || !szContainerName)
        return ERROR_INVALID_PARAMETER;
    if (!call.traceKeySpec(dwKeySpec)) {
        call.traceNumber("dwKeySpec [in] = %d , 0x%08x ", dwKeySpec);
        return ERROR_INVALID_PARAMETER;
    }
    call.traceNumber("*pdwCertLen [in] = %d , 0x%08x ", *pdwCertLen);

    call.run([&] {
        Container container{hCard, szContainerName};
        container.requireKeyPair(dwKeySpec);
        const DWORD length = container.record().certificateLength(dwKeySpec);
        if (!OutputBuffer{pbCert, *pdwCertLen}.hasRoomFor(length))
            return;
        *pdwCertLen = length;
        readCertificate(container, dwKeySpec, {pbCert, length});
        call.trace("pbCert [out] = %s", Hex{pbCert, length});
    });
    call.traceNumber("*pdwCertLen [out] = %d , 0x%08x ", *pdwCertLen);
    return call.finish();
}

DWORD QKAPI QKWriteCert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbCert,
                        DWORD dwCertLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szContainerName [in] = %s", szContainerName);
    if (!szContainerName || !pbCert || !call.traceKeySpec(dwKeySpec))
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("dwCertLen [in] = %d , 0x%08x ", dwCertLen);
    if (dwCertLen == 0 || dwCertLen > kLargestStoredCertificate)
        return ERROR_INVALID_PARAMETER;
    call.trace("pbCert [in] = %s", Hex{pbCert, dwCertLen});

    return call.complete([&] {
        Container container{hCard, szContainerName, Containers::Among::used};
        writeCertificate(container, dwKeySpec, {pbCert, dwCertLen});
    });
}
