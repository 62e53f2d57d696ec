// SM2 with a container's keys.

#include "CosAPI/CosBaseFun.h"
#include "CosAPI/CosSM2Fun.h"
#include "api/Containers.h"
#include "api/QK_SM2_Records.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"

using namespace qk;

namespace {

constexpr DWORD kSm2AlgorithmId = 0x00020100;
constexpr const char* kWriterResultLine = "dwRet [out] = %d , 0x%08x \n";

/// Reads the public key EF, which is selected. A file that the card never filled holds zeros, and no key.
void readPublicKey(const CardFiles& files, mn_SM2_pub_st& key)
{
    std::array<BYTE, kSm2PublicFileSize> content{};
    files.read(content);
    require(!isAllZero(ByteView{content}.subspan(sizeof kPointForm, 2 * kSm2NumberSize)),
            QK_ERR_KEY_NOT_FOUND);
    storePoint(content, key);
}

/// The checks that the two key writers begin with.
void checkHandleAndKeySpec(const ApiCall& call, HANDLE hCard, DWORD keySpec)
{
    QK_CheckHandle(hCard);
    require(call.traceChoice("%s", keySpec, kKeySpecs), QK_ERR_INVALID_KEYSPEC);
}

Container containerForNewKey(HANDLE hCard, const char* name, DWORD keySpec)
{
    Container container{hCard, name};
    container.requireUsed();
    container.markSm2KeyPair(keySpec);
    return container;
}

}  // namespace

DWORD QKAPI QKGenSM2KeyPair(HANDLE hCard, const char* szContainerName, DWORD /*dwReserved*/,
                            mn_SM2_pub_st* pmn_SM2_pub_st)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!szContainerName || !pmn_SM2_pub_st)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        Container container = containerForNewKey(hCard, szContainerName, AT_SIGNATURE);
        container.forgetCertificate(AT_SIGNATURE);
        container.all().beginChange();
        container.recreateKeyEFs(AT_SIGNATURE, kSm2PublicFileSize, kSm2PrivateFileSize);
        const ContainerKeyEFs keyEFs = container.keyEFs(AT_SIGNATURE);
        check(ZOR_GenSM2Key(container.device(), keyEFs.publicKey, keyEFs.privateKey));

        container.files().selectEF(keyEFs.publicKey);
        readPublicKey(container.files(), *pmn_SM2_pub_st);
        pmn_SM2_pub_st->dwSM2AlgID = kSm2AlgorithmId;
        pmn_SM2_pub_st->dwBitLen = kSm2NumberSize * 8;
        container.writeBack();
    });
}

DWORD QKAPI QKSM2SignByCon(HANDLE hCard, const char* szContainerName, const BYTE* pbData, DWORD dwDataLen,
                           mn_SM2_sign_st* pSignature)
{
    ApiCall{}.traceHandle(hCard);
    return resultOf([&] {
        requireArgument(szContainerName && pSignature && isSignableDigest(pbData, dwDataLen));
        const Container container{hCard, szContainerName};
        const auto signWith = [&](DWORD keySpec) {
            return signWithKeyFile(container.device(), container.keyEFs(keySpec).privateKey, pbData,
                                   dwDataLen, *pSignature);
        };

        // Only the card can say that the signature key is not to be had; a failed transport cannot.
        const DWORD result = signWith(AT_SIGNATURE);
        const bool isRefused = result == QK_ERR_CARD_RESPONSE || result == QK_ERR_SECURITY_STATUS;
        check(isRefused ? signWith(AT_KEYEXCHANGE) : result);
    });
}

DWORD QKAPI QKSM2DecryptByCon(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec,
                              const mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st, BYTE* pbOutData,
                              DWORD* pdwOutDataLen)
{
    ApiCall{}.traceHandle(hCard);
    return resultOf([&] {
        requireArgument(szContainerName && pmn_SM2_Pub_Crypto_st && pdwOutDataLen);
        requireArgument(hasValidLength(*pmn_SM2_Pub_Crypto_st));
        OutputBuffer output{pbOutData, *pdwOutDataLen};
        if (!output.hasRoomFor(pmn_SM2_Pub_Crypto_st->dwCipherLen))
            return;

        const Container container{hCard, szContainerName};
        output.deliver(decryptWithKeyFile(container.device(), container.keyEFs(dwKeySpec).privateKey,
                                          *pmn_SM2_Pub_Crypto_st, kLongestSm2Plaintext));
    });
}

DWORD QKAPI QKExportSM2PubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec,
                              mn_SM2_pub_st* pmn_SM2_pub_st)
{
    return resultOf([&] {
        requireArgument(pmn_SM2_pub_st);
        const Container container{hCard, szContainerName};
        requireArgument(dwKeySpec == AT_SIGNATURE || dwKeySpec == AT_KEYEXCHANGE);
        const DWORD size = container.files().sizeOf(container.keyEFs(dwKeySpec).publicKey);
        require(size == kSm2PublicFileSize, QK_ERR_KEY_NOT_FOUND);
        readPublicKey(container.files(), *pmn_SM2_pub_st);
    });
}

DWORD QKAPI QKWriteSM2Key(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbPriKey,
                          DWORD dwPriKeyLen)
{
    ApiCall call;
    call.run([&] {
        checkHandleAndKeySpec(call, hCard, dwKeySpec);
        require(pbPriKey && dwPriKeyLen == kSm2NumberSize, QK_ERR_SM2_KEY_LENGTH);
        Container container = containerForNewKey(hCard, szContainerName, dwKeySpec);

        const CardFiles files = container.files();
        container.all().beginChange();
        files.tryDeleteEF(container.keyEFs(dwKeySpec).privateKey);
        files.createEF(
            container.privateKeyEF(dwKeySpec, kSm2PrivateFileSize, container.nativePrivateKeyType()));
        call.trace("pbPriKey = %s", Masked{});
        files.write({pbPriKey, dwPriKeyLen});
        container.writeBack();
    });
    return call.finish(kWriterResultLine);
}

DWORD QKAPI QKWriteSM2PubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbPubKey,
                             DWORD /*dwPubKeyLen*/)
{
    ApiCall call;
    call.run([&] {
        checkHandleAndKeySpec(call, hCard, dwKeySpec);
        requireArgument(pbPubKey);
        Container container = containerForNewKey(hCard, szContainerName, dwKeySpec);

        // The card is asked for its version here as it is for a private key, though nothing depends on it.
        const CardFiles files = container.files();
        container.all().beginChange();
        files.tryDeleteEF(container.keyEFs(dwKeySpec).publicKey);
        deviceInfoOf(container.device());
        files.createEF(container.publicKeyEF(dwKeySpec, kSm2PublicFileSize, kUserOnly));

        const ByteView given{pbPubKey, kSm2PointSize};
        const SecretBytes point = concatenate({kPointForm, given.subspan(sizeof kPointForm)});
        call.trace("pbPubKey = %s", Hex{given});
        call.trace("bPubKey = %s", Hex{point});
        files.write(point);
        container.writeBack();
    });
    return call.finish(kWriterResultLine);
}
