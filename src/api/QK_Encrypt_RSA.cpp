// RSA with a container's keys: the public key in software, the private key on the card.

#include "api/QK_Encrypt_Padding.h"
#include "api/QK_Encrypt_RSA_Keys.h"
#include "api/QK_Encrypt_RSA_Show.h"
#include "base/OutputBuffer.h"

using namespace qk;

namespace {

SecretBytes QK_CardPubKeyEncrypt(Container& container, DWORD keySpec, DWORD padMode, ByteView data)
{
    const RsaObject key{QK_LoadContainerPubKey(container, keySpec)};
    requirePaddable(padMode, data.size(), key.modulusLength());
    return key.QK_RsaPublicEncryptSoft(padMode, data);
}

SecretBytes QK_CardPubKeyVerify(Container& container, DWORD keySpec, DWORD padMode, ByteView signature)
{
    const RsaObject key{QK_LoadContainerPubKey(container, keySpec)};
    require(signature.size() == key.modulusLength(), QK_ERR_DATA_LENGTH);
    return key.QK_RsaPublicDecryptSoft(padMode, signature);
}

/// A private key on the card. Its file cannot be read, but the file's size tells the key's.
class CardPrivateKey {
public:
    CardPrivateKey(const Container& container, DWORD keySpec)
        : device_{container.device()},
          id_{container.keyEFs(keySpec).privateKey},
          modulusLength_{keySizeOf(container.files().sizeOf(id_)).modulusLength}
    {}

    std::size_t modulusLength() const noexcept { return modulusLength_; }

    SecretBytes runRaw(ByteView block) const
    {
        SecretBytes result(block.size());
        DWORD length = 0;
        check(ZOR_PriKeyDoRaw(device_, id_, block.data(), lengthOf(block), result.data(), &length));
        return result;
    }

private:
    static const RsaKeySize& keySizeOf(DWORD fileSize) noexcept
    {
        constexpr DWORD kSmallestFileOf2048Bits = 400;
        return fileSize < kSmallestFileOf2048Bits ? kRsa1024 : kRsa2048;
    }

    HANDLE device_;
    DWORD id_;
    DWORD modulusLength_;
};

SecretBytes QK_CardPriKeyDecrypt(Container& container, DWORD keySpec, DWORD padMode, ByteView ciphertext)
{
    const CardPrivateKey key{container, keySpec};
    require(ciphertext.size() == key.modulusLength(), QK_ERR_DATA_LENGTH);
    return removePadding(RsaBlock::encryption, padMode, key.runRaw(ciphertext));
}

SecretBytes QK_CardPriKeySign(Container& container, DWORD keySpec, DWORD padMode, ByteView data)
{
    if (data.empty())
        return QK_ShowAndSign(container.device(), container.keyEFs(AT_SIGNATURE).privateKey, {});

    const CardPrivateKey key{container, keySpec};
    requirePaddable(padMode, data.size(), key.modulusLength());
    return key.runRaw(addPadding(RsaBlock::signature, padMode, data, key.modulusLength()));
}

/// What tells the four exports apart. A length line may show its number once or twice.
struct Operation {
    SecretBytes (*perform)(Container&, DWORD keySpec, DWORD padMode, ByteView input);
    bool (*takesLength)(DWORD);
    bool takesAnyKeySpec = false;
    bool hasSecretInput = false;
    bool hasSecretOutput = false;
    const char* nameLine = "szContainerName [in] = %s";
    const char* inputLengthLine = "dwInDataLen [in] = %d";
    const char* capacityLine = "*pdwOutDataLen [in] = %d";
    const char* outputLengthLine = "*pdwOutDataLen [out] = %d";

    DWORD run(ApiCall&& call, HANDLE hCard, const char* name, DWORD keySpec, DWORD padMode, const BYTE* input,
              DWORD inputLength, BYTE* output, DWORD* outputLength) const noexcept
    {
        call.traceHandle(hCard);
        call.trace(nameLine, name);
        if (!name || !input || !outputLength)
            return ERROR_INVALID_PARAMETER;
        if (!call.traceKeySpec(keySpec)) {
            if (!takesAnyKeySpec)
                return ERROR_INVALID_PARAMETER;
            call.traceNumber("*dwKeySpec [in] = %d,  0x%08x", keySpec);
        }
        if (!call.traceChoice("dwPadMode = %s", padMode, kPadModes))
            return ERROR_INVALID_PARAMETER;
        const bool isTaken = takesLength(inputLength);
        call.trace("pbInData [in] = %s", maskedIf(hasSecretInput, Hex{input, isTaken ? inputLength : 0}));
        call.traceNumber(inputLengthLine, inputLength);
        call.traceNumber(capacityLine, *outputLength);
        if (!isTaken)
            return ERROR_INVALID_PARAMETER;

        call.run([&] {
            Container container{hCard, name};
            OutputBuffer result{output, *outputLength};
            result.deliver(perform(container, keySpec, padMode, {input, inputLength}));
            if (output)
                call.trace("pbOutData [out] = %s", maskedIf(hasSecretOutput, Hex{result.delivered()}));
        });
        call.traceNumber(outputLengthLine, *outputLength);
        return call.finish();
    }
};

constexpr Operation kEncrypt{
    .perform = QK_CardPubKeyEncrypt,
    .takesLength = isDataLength,
    .hasSecretInput = true,
    .inputLengthLine = "dwInDataLen [in] = %d, 0x%08x",
    .capacityLine = "*pdwOutDataLen [in] = %d, 0x%08x",
    .outputLengthLine = "*pdwOutDataLen [out] = %d,  0x%08x",
};
constexpr Operation kDecrypt{
    .perform = QK_CardPriKeyDecrypt,
    .takesLength = isBlockLength,
    .takesAnyKeySpec = true,
    .hasSecretOutput = true,
    .nameLine = "szContainerName = %s",
};
constexpr Operation kSign{
    .perform = QK_CardPriKeySign,
    .takesLength = [](DWORD length) { return length == 0 || isDataLength(length); },
};
constexpr Operation kVerify{.perform = QK_CardPubKeyVerify, .takesLength = isBlockLength};

}  // namespace

DWORD QKAPI QKRSAEncrypt(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                         const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return kEncrypt.run(ApiCall{}, hCard, szContainerName, dwKeySpec, dwPadMode, pbInData, dwInDataLen,
                        pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSADecrypt(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                         const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return kDecrypt.run(ApiCall{}, hCard, szContainerName, dwKeySpec, dwPadMode, pbInData, dwInDataLen,
                        pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSASign(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                      const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return kSign.run(ApiCall{}, hCard, szContainerName, dwKeySpec, dwPadMode, pbInData, dwInDataLen,
                     pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSAVerify(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                        const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return kVerify.run(ApiCall{}, hCard, szContainerName, dwKeySpec, dwPadMode, pbInData, dwInDataLen,
                       pbOutData, pdwOutDataLen);
}
