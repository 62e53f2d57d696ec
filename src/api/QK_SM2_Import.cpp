// Importing an SM2 exchange key pair whose private key never travels in the clear.

#include "CosAPI/CosSM2Fun.h"
#include "api/Containers.h"
#include "api/QK_SM2_Records.h"
#include "core/ApiCall.h"

using namespace qk;

namespace {

/// A 16-byte session key under SM2, without the first byte of the ciphertext.
constexpr DWORD kEncipheredSessionKeySize = 112;
constexpr std::size_t kReplyCapacity = 512;

void QK_SM2ImportBlock(HANDLE device, DWORD keyId, const BYTE* block)
{
    exchange(device, sessionKeyImportCommand(MN_SCB2_KEY, keyId, {block, kEncipheredSessionKeySize}),
             kReplyCapacity)
        .expectSuccess();
}

/// Has the card decipher a private key into its EF; the instruction says with which session key.
void importPrivateKey(HANDLE device, BYTE instruction, DWORD keyId, const BYTE* block)
{
    exchange(device, Apdu{0xE0, instruction}.word(keyId).data({{block, kSm2NumberSize}}), kReplyCapacity)
        .expectSuccess();
}

void QK_SM2ImportPriKey(HANDLE device, DWORD keyId, const BYTE* block)
{
    importPrivateKey(device, 0x0C, keyId, block);
}

void QK_SM2ImportSM4Key(HANDLE device, DWORD keyId, const BYTE* block)
{
    importPrivateKey(device, 0x0D, keyId, block);
}

/// Empties the exchange key EFs, has them filled, and then records the key pair.
void replaceExchangePair(HANDLE hCard, const char* name, auto&& fill)
{
    Container container{hCard, name};
    container.all().beginChange();
    container.recreateKeyEFs(AT_KEYEXCHANGE, kSm2PublicFileSize, kSm2PrivateFileSize);
    fill(container, container.keyEFs(AT_KEYEXCHANGE));
    container.markSm2KeyPair(AT_KEYEXCHANGE);
    container.writeBack();
}

DWORD importEnvelope(ApiCall&& call, DWORD keyType, HANDLE hCard, const char* name, const BYTE* sessionKey,
                     const BYTE* privateKey, const BYTE* publicKey)
{
    call.traceHandle(hCard);
    if (!name || !sessionKey || !privateKey || !publicKey)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        replaceExchangePair(hCard, name, [&](const Container& container, const ContainerKeyEFs& target) {
            container.files().selectAndWrite(target.publicKey,
                                             concatenate({kPointForm, {publicKey, 2 * kSm2NumberSize}}));

            HANDLE device = container.device();
            const DWORD signatureKey = container.keyEFs(AT_SIGNATURE).privateKey;
            if (keyType == MN_SM4_KEY) {
                check(ZOR_SM2ImportEncSessionKey(device, keyType, signatureKey, sessionKey,
                                                 kEncipheredSessionKeySize));
                QK_SM2ImportSM4Key(device, target.privateKey, privateKey);
            } else {
                QK_SM2ImportBlock(device, signatureKey, sessionKey);
                QK_SM2ImportPriKey(device, target.privateKey, privateKey);
            }
        });
    });
}

}  // namespace

DWORD QKAPI QKImportSM2(HANDLE hCard, const char* szContainerName, const BYTE* pbEncSessionKey,
                        const BYTE* pbEncPriKey, const BYTE* pbPubKey)
{
    return importEnvelope(ApiCall{}, MN_SCB2_KEY, hCard, szContainerName, pbEncSessionKey, pbEncPriKey,
                          pbPubKey);
}

DWORD QKAPI QKImportSM2BySM4Enc(HANDLE hCard, const char* szContainerName, const BYTE* pbEncSessionKey,
                                const BYTE* pbEncPriKey, const BYTE* pbPubKey)
{
    return importEnvelope(ApiCall{}, MN_SM4_KEY, hCard, szContainerName, pbEncSessionKey, pbEncPriKey,
                          pbPubKey);
}

DWORD QKAPI QKImportSM2KeyPair(HANDLE hCard, const char* szContainerName, const BYTE* pbKeyPair,
                               DWORD dwKeyPairLen)
{
    return resultOf([&] {
        requireArgument(pbKeyPair && dwKeyPairLen != 0 && dwKeyPairLen <= kLargestKeyPairBlock);
        replaceExchangePair(hCard, szContainerName,
                            [&](const Container& container, const ContainerKeyEFs& target) {
                                QK_SM2ImportPair(container.device(), target.publicKey, target.privateKey,
                                                 {pbKeyPair, dwKeyPairLen});
                            });
    });
}
