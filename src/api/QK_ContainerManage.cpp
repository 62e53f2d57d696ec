// Listing, creating and deleting containers.

#include "CosAPI/CosBaseFun.h"
#include "api/Containers.h"
#include "base/OutputBuffer.h"
#include "base/RsaKeyFile.h"
#include "core/ApiCall.h"

using namespace qk;

namespace {

/// The signature key's parameter bits are those of the exchange key, this much higher.
constexpr int kSignatureBitsShift = 16;

DWORD algorithmBit(DWORD publicFileSize)
{
    switch (publicFileSize) {
    case kSm2PublicFileSize:
        return QK_CON_EXCH_SM2;
    case kRsa1024.publicFileSize:
        return QK_CON_EXCH_RSA1024;
    case kRsa2048.publicFileSize:
        return QK_CON_EXCH_RSA2048;
    default:
        fail(QK_ERR_GENERAL);
    }
}

DWORD bitsOfKeySpec(Container& container, DWORD keySpec)
{
    if (!container.record().hasKeyPair(keySpec))
        return 0;
    const DWORD certificateBit = container.record().certificateLength(keySpec) != 0 ? QK_CON_EXCH_CERT : 0;

    // What the card itself answers means "no key pair"; what the transport answers means nothing.
    DWORD size = 0;
    const DWORD result = ZOR_GetEFSize(container.device(), container.keyEFs(keySpec).publicKey, &size);
    if (result == QK_ERR_FILE_NOT_FOUND || result == QK_ERR_CARD_RESPONSE || result == QK_ERR_GENERAL)
        return certificateBit;
    check(result);
    return QK_CON_EXCH_PAIR | algorithmBit(size) | certificateBit;
}

DWORD parameterBits(Container& container)
{
    const DWORD exchangeBits = bitsOfKeySpec(container, AT_KEYEXCHANGE);
    return exchangeBits | bitsOfKeySpec(container, AT_SIGNATURE) << kSignatureBitsShift;
}

/// The output-buffer rule, except that a short buffer leaves the length as it is.
void deliverKeepingLength(std::string_view text, char* buffer, DWORD& length)
{
    require(!buffer || length >= text.size(), ERROR_NOT_ENOUGH_MEMORY);
    OutputBuffer{buffer, length}.deliver(bytesOf(text));
}

Container containerToDeleteFrom(HANDLE hCard, const char* name)
{
    constexpr DWORD kForbidsDeletion = 1;
    requireArgument(*name != '\0');
    Container container{hCard, name};
    require(safeStateOf(container.device()) != kForbidsDeletion, QK_ERR_SECURITY_STATUS);
    return container;
}

/// Deletions that go on after a failure and keep the first. A file that is absent already is none.
class Deletions {
public:
    explicit Deletions(const Container& container) : container_{container} {}

    void deleteEF(DWORD id)
    {
        const DWORD result = container_.files().tryDeleteEF(id);
        if (firstFailure_ == ERROR_SUCCESS && result != QK_ERR_FILE_NOT_FOUND)
            firstFailure_ = result;
    }

    void deleteItem(DWORD keySpec, bool withCertificate)
    {
        const ContainerKeyEFs files = container_.keyEFs(keySpec);
        deleteEF(files.publicKey);
        deleteEF(files.privateKey);
        if (withCertificate)
            deleteEF(files.certificate);
    }

    DWORD firstFailure() const noexcept { return firstFailure_; }

private:
    const Container& container_;
    DWORD firstFailure_ = ERROR_SUCCESS;
};

void deleteContainer(Container& container)
{
    Containers& all = container.all();
    const ContainerDirectory oldDirectory = all.directory();
    ContainerRecord oldRecord = container.record();

    all.directory().recordLengths[container.slot()] = 0;
    all.directory().usedSlots &= ~(1U << container.slot());
    container.forgetAsLastSlot();
    container.record() = {};
    all.beginChange();
    all.writeDirectory();

    // Anyone may write the directory, so this is where a missing PIN shows.
    Deletions deletions{container};
    deletions.deleteEF(containerRecordEF(container.slot()));
    if (deletions.firstFailure() == QK_ERR_CARD_RESPONSE) {
        all.directory() = oldDirectory;
        resultOf([&] { all.writeDirectory(); });
        fail(QK_ERR_CARD_RESPONSE);
    }

    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        if (oldRecord.hasKeyPair(keySpec))
            deletions.deleteItem(keySpec, oldRecord.certificateLength(keySpec) != 0);
    }
    check(deletions.firstFailure());
    all.writeCache();
}

}  // namespace

DWORD QKAPI QKListContainers(HANDLE hCard, char* pszContainersName, DWORD* pdwContainersNameLen,
                             DWORD* pdwContainerNum)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwContainersNameLen || !pdwContainerNum)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwContainersNameLen [in] = %d , 0x%08x", *pdwContainersNameLen);

    call.run([&] {
        Containers containers{QK_CheckHandle(hCard)};
        const std::vector<unsigned> slots = containers.listedSlots();
        std::string list;
        for (const unsigned slot : slots) {
            if (const std::string_view name = containers.record(slot).name(); !name.empty())
                list.append(name).push_back('\0');
        }
        if (!list.empty())
            list.push_back('\0');

        deliverKeepingLength(list, pszContainersName, *pdwContainersNameLen);
        for (std::size_t i = 0; pszContainersName && i < slots.size(); ++i)
            call.trace("szContainerName [out] %d = %s", i, containers.record(slots[i]).name());
        *pdwContainerNum = lengthOf(slots);
    });
    call.traceNumber("*pdwContainersNameLen [out] = %d , 0x%08x", *pdwContainersNameLen);
    call.traceNumber("*pdwContainerNum [out] = %d , 0x%08x", *pdwContainerNum);
    return call.finish();
}

DWORD QKAPI QKGetContainerNum(HANDLE hCard, DWORD* pdwContainerNum)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwContainerNum)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { *pdwContainerNum = lengthOf(Containers{QK_CheckHandle(hCard)}.listedSlots()); });
    call.traceNumber("*pdwContainerNum [out] = %d , 0x%08x", *pdwContainerNum);
    return call.finish();
}

DWORD QKAPI QKGetContainerParam(HANDLE hCard, const char* pszContainerName, DWORD* pdwContainerParam)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pszContainerName || !pdwContainerParam)
        return ERROR_INVALID_PARAMETER;
    call.trace("pszContainerName [in] = %s", pszContainerName);
    if (!isValidContainerName(pszContainerName))
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        QK_CheckHandle(hCard);
        *pdwContainerParam = 0;
        Container container{hCard, pszContainerName, Containers::Among::listed};
        *pdwContainerParam = parameterBits(container);
    });
    call.traceNumber("*pdwContainerParam [out] = %d , 0x%08x", *pdwContainerParam);
    return call.finish();
}

DWORD QKAPI QKGetContainerName(HANDLE hCard, DWORD dwContainerIndex, char* pszContainerName,
                               DWORD* pdwContainerNameLen, DWORD* pdwContainerParam)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwContainerIndex [in] = %d , 0x%08x", dwContainerIndex);
    if (!pdwContainerNameLen || !pdwContainerParam)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwContainerNameLen [in] = %d , 0x%08x", *pdwContainerNameLen);
    if (dwContainerIndex >= kContainerSlots)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        *pdwContainerParam = 0;
        Container container = Container::atListPosition(card, dwContainerIndex);
        const std::string name{container.record().name()};
        require(!name.empty(), QK_ERR_GENERAL);

        *pdwContainerParam = parameterBits(container);
        deliverKeepingLength(name + '\0', pszContainerName, *pdwContainerNameLen);
        if (pszContainerName)
            call.trace("pszContainerName [out] = %s", name);
    });
    call.traceNumber("*pdwContainerNameLen [out] = %d , 0x%08x", *pdwContainerNameLen);
    call.traceNumber("*pdwContainerParam [out] = %d , 0x%08x", *pdwContainerParam);
    return call.finish();
}

DWORD QKAPI QKCreateContainer(HANDLE hCard, const char* szContainerName)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szContainerName = %s", szContainerName);
    if (isNullOrEmpty(szContainerName))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        requireArgument(isValidContainerName(szContainerName));
        Containers containers{card};
        require(!containers.find(szContainerName, Containers::Among::used), QK_ERR_CONTAINER_EXISTS);

        const unsigned slot = containers.claimSlot(szContainerName);
        containers.beginChange();
        require(containers.createRecordEF(slot, kOpenToAll), QK_ERR_FILE_EXISTS);
        containers.commitNewRecord(slot);
    });
}

DWORD QKAPI QKDelContainer(HANDLE hCard, const char* szContainerName)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szContainerName = %s", szContainerName);
    if (!szContainerName)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        Container container = containerToDeleteFrom(hCard, szContainerName);
        deleteContainer(container);
    });
}

DWORD QKAPI QKDelContainerItem(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("pszContainerName [in] = %s", pszContainerName);
    if (!pszContainerName || !call.traceKeySpec(dwKeySpec))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        Container container = containerToDeleteFrom(hCard, pszContainerName);
        ContainerRecord& record = container.record();
        container.all().beginChange();
        Deletions deletions{container};
        deletions.deleteItem(dwKeySpec, record.certificateLength(dwKeySpec) != 0);
        check(deletions.firstFailure());

        record.keyPairFlags &= ~dwKeySpec;
        container.forgetCertificate(dwKeySpec);
        if (!record.hasKeyPair(AT_KEYEXCHANGE | AT_SIGNATURE))
            record.keyType = {};
        container.all().writeRecord(container.slot());
        container.all().writeCache();
    });
}
