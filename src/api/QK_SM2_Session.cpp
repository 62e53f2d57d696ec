// Agreeing on a session key with SM2, and moving one in and out of the card. Points are left-aligned here.

#include "CosAPI/CosSM2Fun.h"
#include "api/Containers.h"
#include "api/QK_SM2_Records.h"
#include "base/OutputBuffer.h"

#include <numeric>

using namespace qk;

namespace {

/// The default user ID of GM/T 0009, for both parties.
constexpr std::string_view kUserId = "1234567812345678";

constexpr DWORD kAgreementDataSize = 16;

Container containerWithSm2Keys(HANDLE hCard, const char* name)
{
    Container container{hCard, name};
    require(container.record().keyType[0] == ContainerRecord::kSm2KeyType, QK_ERR_ALG_NOT_SUPPORTED);
    return container;
}

SecretBytes zValueOf(HANDLE device, DWORD publicKeyId)
{
    CardOutput z{48};
    check(ZOR_SM2CalculateZ(device, publicKeyId, bytesOf(kUserId).data(), lengthOf(kUserId), z.buffer(),
                            z.length()));
    return concatenate({z.atLeast(kSm2NumberSize)});
}

}  // namespace

DWORD QKAPI QKSM2KeyAgreementInit(HANDLE hCard, const char* szContainerName, mn_SM2_pub_st* pTempPubKey,
                                  DWORD /*dwReserved*/, BYTE* pbAgreementData, DWORD* pdwAgreementDataLen)
{
    return resultOf([&] {
        requireArgument(pTempPubKey && pbAgreementData && pdwAgreementDataLen);
        const Container container = containerWithSm2Keys(hCard, szContainerName);

        // A failure leaves a point of zeros, and the agreement data all the same.
        storePoint(std::array<BYTE, kSm2PointSize>{}, *pTempPubKey, Placement::left);
        std::iota(pbAgreementData, pbAgreementData + kAgreementDataSize, 0);
        *pdwAgreementDataLen = kAgreementDataSize;

        CardOutput point{kSm2PublicFileSize};
        check(ZOR_GenSM2TempKey(container.device(), point.buffer(), point.length()));
        storePoint(point.atLeast(kSm2PointSize), *pTempPubKey, Placement::left);
    });
}

DWORD QKAPI QKSM2KeyAgreement(HANDLE hCard, DWORD dwArithmeticType, DWORD dwIsSender,
                              const char* szContainerName, const mn_SM2_pub_st* pOppoPubKey,
                              const mn_SM2_pub_st* pOppoTempPubKey, DWORD /*dwReserved1*/,
                              DWORD /*dwReserved2*/)
{
    return resultOf([&] {
        requireArgument(pOppoPubKey && pOppoTempPubKey);
        const Container container = containerWithSm2Keys(hCard, szContainerName);
        const ContainerKeyEFs own = container.keyEFs(AT_SIGNATURE);
        const SecretBytes ownZ = zValueOf(container.device(), own.publicKey);

        // The card computes Z from a file, so the peer's key goes into one, and stays there.
        const SecretBytes peer = pointOf(*pOppoPubKey, Placement::left);
        container.files().recreateEF(QK_EF_TEMP_VERIFY_PUBKEY);
        container.files().write(peer);
        const SecretBytes peerZ = zValueOf(container.device(), QK_EF_TEMP_VERIFY_PUBKEY.id);

        const SecretBytes peerTemporary = pointOf(*pOppoTempPubKey, Placement::left);
        check(ZOR_SM2ExchangeKey(container.device(), dwArithmeticType, dwIsSender == 1, own.privateKey,
                                 ownZ.data(), lengthOf(ownZ), peer.data(), lengthOf(peer),
                                 peerTemporary.data(), lengthOf(peerTemporary), peerZ.data(),
                                 lengthOf(peerZ)));
    });
}

DWORD QKAPI QKSM2ExportSessionKey(HANDLE hCard, DWORD dwArithmeticType, const mn_SM2_pub_st* pmn_SM2_pub_st,
                                  BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return resultOf([&] {
        requireArgument(pmn_SM2_pub_st && pdwOutDataLen);
        const CardFiles files{QK_CheckHandle(hCard).device};
        files.selectDF(QK_DF_CONTAINER);

        const SecretBytes point = pointOf(*pmn_SM2_pub_st, Placement::left);
        CardOutput enciphered{256};
        check(ZOR_SM2ExportEncSessionKey(files.device(), dwArithmeticType, point.data(), lengthOf(point),
                                         enciphered.buffer(), enciphered.length()));
        OutputBuffer{pbOutData, *pdwOutDataLen}.deliver(enciphered.atLeast(1));
    });
}

DWORD QKAPI QKSM2ImportSessionKey(HANDLE hCard, DWORD dwArithmeticType, const char* szContainerName,
                                  const BYTE* pbSessionKeyData, DWORD dwSessionKeyDataLen)
{
    return resultOf([&] {
        requireArgument(pbSessionKeyData && dwSessionKeyDataLen <= kLargestSessionKeyBlock);
        const Container container{hCard, szContainerName};
        check(ZOR_SM2ImportEncSessionKey(container.device(), dwArithmeticType,
                                         container.keyEFs(AT_SIGNATURE).privateKey, pbSessionKeyData,
                                         dwSessionKeyDataLen));
    });
}
