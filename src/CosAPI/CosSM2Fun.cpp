// SM2 and SM3.

#include "CosAPI/CosSM2Fun.h"

#include "CosAPI/CosCommand.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "softcrypto/SM3.h"

namespace qk {
namespace {

/// The card's code for the cipher of a session key.
BYTE algorithmCode(DWORD keyType)
{
    switch (keyType) {
    case MN_SCB2_KEY:
        return 0x00;
    case MN_SSF33_KEY:
        return 0x01;
    case MN_SM4_KEY:
        return 0x02;
    default:
        throw InvalidArgument{};
    }
}

/// An SM4 key can be imported, but not exported or agreed on.
BYTE exportableAlgorithmCode(DWORD keyType)
{
    requireArgument(keyType != MN_SM4_KEY);
    return algorithmCode(keyType);
}

/// The four commands that give data to a key and deliver the reply.
struct KeyOperation {
    BYTE instruction;
    std::size_t largestData;
    std::size_t replyCapacity;
    const char* argumentLine;

    DWORD run(CosCommand&& command, DWORD keyId, const BYTE* input, DWORD inputLength, BYTE* output,
              DWORD* outputLength) const noexcept
    {
        command.trace(argumentLine, command.device(), keyId, input, inputLength, output, outputLength,
                      valueAt(outputLength));
        return command.run([&] {
            requireArgument(input && inputLength != 0 && inputLength <= largestData);
            requireArgument(output && outputLength && *outputLength != 0);
            Reply reply =
                command.send(Apdu{0xE0, instruction}.word(keyId).data({{input, inputLength}}), replyCapacity);
            OutputBuffer{output, *outputLength}.deliver(reply.failOnMissingRight().expectSuccess().data());
        });
    }
};

constexpr const char* kPublicKeyLine =
    "hCard = 0x%0X , dwPubKeyId = 0x%0X , pbyInData = 0x%0X ,dwInDataLen = 0x%0X , pbyOutData = 0x%0X , "
    "pdwOutDataLen = 0x%0X, dwOutDataLen = 0x%0X ";

constexpr KeyOperation kCalculateZ{0x00, kLargestSm2Data, 256, kPublicKeyLine};
constexpr KeyOperation kEncrypt{0x05, 256, 512, kPublicKeyLine};
constexpr KeyOperation kDecrypt{
    0x06, 400, 512,
    "hCard = 0x%0X , dwPrvKeyId = 0x%0X , pbyInData = 0x%0X ,dwInDataLen = 0x%0X , pbyOutData = 0x%0X , "
    "pdwOutDataLen = 0x%0X, dwOutDataLen = 0x%0X "};
constexpr KeyOperation kSign{
    0x03, kLargestSm2Data, 256,
    "hCard = 0x%0X , dwPrvKeyID = 0x%0X , pbyEData = 0x%0X ,dwEDataLen = 0x%0X , pbyOutData = 0x%0X , "
    "pdwOutDataLen = 0x%0X, dwOutDataLen = 0x%0X "};

}  // namespace

Apdu sessionKeyImportCommand(DWORD keyType, DWORD privateKeyId, ByteView ciphertext)
{
    return Apdu{0xE0, 0x0A}
        .word(privateKeyId)
        .data({kPointForm, ciphertext, std::array{algorithmCode(keyType)}});
}

void QK_SM2ImportPair(HANDLE device, DWORD publicKeyId, DWORD privateKeyId, ByteView block, ByteView more)
{
    requireDataFits(kLargestKeyPairBlock, {lengthOf(block), lengthOf(more)});
    Apdu command{0xE0, 0x0C, 0x00, 0x00};
    command.data({block, more, QK_WordToBytes(privateKeyId), QK_WordToBytes(publicKeyId)});
    exchange(device, command).failOnMissingRight().expectSuccess();
}

}  // namespace qk

using namespace qk;

DWORD QKAPI ZOR_GenSM2Key(HANDLE hCard, DWORD dwPubKeyID, DWORD dwPriKeyID)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPubKeyID = 0x%0X , dwPriKeyID = 0x%0X ", hCard, dwPubKeyID, dwPriKeyID);
    return command.run([&] {
        command.send(Apdu{0xE0, 0x02, 0x00, 0x00, 0x04}.word(dwPriKeyID).word(dwPubKeyID))
            .failOnMissingRight()
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_GenSM2TempKey(HANDLE hCard, BYTE* pbyPubKeyData, DWORD* pdwPubKeyDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X ", hCard);
    return command.run([&] {
        requireArgument(pbyPubKeyData && pdwPubKeyDataLen);
        const Reply reply =
            command.send(Apdu{0xE0, 0x02, 0x00, 0x01, 0x41}).failOnMissingRight().expectSuccess();
        require(reply.data().size() <= *pdwPubKeyDataLen, QK_ERR_TEMPKEY_BUFFER);
        OutputBuffer{pbyPubKeyData, *pdwPubKeyDataLen}.deliver(reply.data());
    });
}

DWORD QKAPI ZOR_SM2Enc(HANDLE hCard, DWORD dwPubKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                       BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kEncrypt.run(CosCommand{hCard}, dwPubKeyId, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen);
}

DWORD QKAPI ZOR_SM2Dec(HANDLE hCard, DWORD dwPrvKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                       BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kDecrypt.run(CosCommand{hCard}, dwPrvKeyId, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen);
}

DWORD QKAPI ZOR_SM2CalculateZ(HANDLE hCard, DWORD dwPubKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                              BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kCalculateZ.run(CosCommand{hCard}, dwPubKeyId, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen);
}

DWORD QKAPI ZOR_SM2CalculateE(HANDLE, const BYTE*, DWORD, const BYTE*, DWORD, BYTE*, DWORD*)
{
    Tracer{}.trace("这个接口暂不实现. return ERROR dwRet = 0x%0X", QK_ERR_NOT_SUPPORTED);
    return QK_ERR_NOT_SUPPORTED;
}

DWORD QKAPI ZOR_SM2Singnature(HANDLE hCard, DWORD dwPrvKeyID, const BYTE* pbyEData, DWORD dwEDataLen,
                              BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kSign.run(CosCommand{hCard}, dwPrvKeyID, pbyEData, dwEDataLen, pbyOutData, pdwOutDataLen);
}

DWORD QKAPI ZOR_SM2VerifySignature(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyEData, DWORD dwEDataLen,
                                   const BYTE* pbySignedData, DWORD dwSignedDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPubKeyID = 0x%0X , pbyEData = 0x%0X ,dwEDataLen = 0x%0X , "
                  "pbySignedData = 0x%0X , dwSignedDataLen = 0x%0X",
                  hCard, dwPubKeyID, pbyEData, dwEDataLen, pbySignedData, dwSignedDataLen);
    return command.run([&] {
        requireArgument(pbyEData && dwEDataLen != 0 && pbySignedData && dwSignedDataLen != 0);
        requireDataFits(kLargestSm2Data, {dwEDataLen, dwSignedDataLen});
        Apdu apdu = Apdu{0xE0, 0x04}.word(dwPubKeyID);
        command.send(apdu.data({{pbyEData, dwEDataLen}, {pbySignedData, dwSignedDataLen}}), 256)
            .failOnMissingRight()
            .failOn(status::kSignatureInvalid, QK_ERR_CRYPT_FAILED)
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_SM2ImportTempKey(HANDLE hCard, const BYTE* pbyPubKeyData, DWORD dwPubKeyDataLen,
                                 const BYTE* pbyPriKeyData, DWORD dwPriKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X ,  pbyPubKeyData = 0x%0X ,dwPubKeyDataLen = 0x%0X  , pbyPriKeyData = 0x%0X , "
        "dwPriKeyDataLen = 0x%0X",
        hCard, pbyPubKeyData, dwPubKeyDataLen, pbyPriKeyData, dwPriKeyDataLen);
    return command.run([&] {
        requireArgument((pbyPubKeyData || pbyPriKeyData) && (dwPubKeyDataLen != 0 || dwPriKeyDataLen != 0));
        requireArgument(!pbyPubKeyData || dwPubKeyDataLen <= kLargestSm2Data);
        requireArgument(!pbyPriKeyData || dwPriKeyDataLen <= kLargestSm2Data);

        const auto importPart = [&](const BYTE* part, DWORD length) {
            if (part)
                command.send(Apdu{0xE0, 0x0B, 0x00, 0x00}.data({{part, length}}), 256).expectSuccess();
        };
        importPart(pbyPubKeyData, dwPubKeyDataLen);
        importPart(pbyPriKeyData, dwPriKeyDataLen);
    });
}

DWORD QKAPI ZOR_SM2ImportEncKey(HANDLE hCard, DWORD dwEncArithmeticType, DWORD dwPubKeyID,
                                const BYTE* pbyPubKeyData, DWORD dwPubKeyDataLen, DWORD dwPriKeyID,
                                const BYTE* pbyPriKeyData, DWORD dwPriKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X ,  dwEncArithmeticType = 0x%0X ,dwPubKeyID = 0x%0X  , pbyPubKeyData = 0x%0X , "
        "dwPubKeyDataLen = 0x%0X  , dwPriKeyID = 0x%0X  , pbyPriKeyData = 0x%0X , "
        "dwPriKeyDataLen = 0x%0X  ,",
        hCard, dwEncArithmeticType, dwPubKeyID, pbyPubKeyData, dwPubKeyDataLen, dwPriKeyID, pbyPriKeyData,
        dwPriKeyDataLen);
    return command.run([&] {
        requireArgument(pbyPubKeyData && dwPubKeyDataLen != 0 && pbyPriKeyData && dwPriKeyDataLen != 0);
        QK_SM2ImportPair(hCard, dwPubKeyID, dwPriKeyID, {pbyPriKeyData, dwPriKeyDataLen},
                         {pbyPubKeyData, dwPubKeyDataLen});
    });
}

DWORD QKAPI ZOR_SM2ExportEncSessionKey(HANDLE hCard, DWORD dwArithmeticType, const BYTE* pbyPubKeyData,
                                       DWORD dwPubKeyDataLen, BYTE* pbySessionKeyData,
                                       DWORD* pdwSessionKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X ,  dwArithmeticType = 0x%0X ,pbyPubKeyData = 0x%0X  , dwPubKeyDataLen = 0x%0X , "
        "pbySessionKeyData = 0x%0X  , pdwSessionKeyDataLen = 0x%0X  , dwSessionKeyDataLen = 0x%0X ",
        hCard, dwArithmeticType, pbyPubKeyData, dwPubKeyDataLen, pbySessionKeyData, pdwSessionKeyDataLen,
        valueAt(pdwSessionKeyDataLen));
    return command.run([&] {
        requireArgument(pbyPubKeyData && dwPubKeyDataLen != 0 && dwPubKeyDataLen <= 507);
        requireArgument(pbySessionKeyData && pdwSessionKeyDataLen && *pdwSessionKeyDataLen != 0);
        Apdu apdu{0xE0, 0x09, exportableAlgorithmCode(dwArithmeticType), 0x00};
        Reply reply = command.send(apdu.data({{pbyPubKeyData, dwPubKeyDataLen}}), 512);
        OutputBuffer{pbySessionKeyData, *pdwSessionKeyDataLen}.deliver(reply.expectSuccess().data());
    });
}

DWORD QKAPI ZOR_SM2ImportEncSessionKey(HANDLE hCard, DWORD dwArithmeticType, DWORD dwPriKeyID,
                                       const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X ,  dwArithmeticType = 0x%0X ,dwPriKeyID = 0x%0X  , pbySessionKeyData = 0x%0X   "
        "dwSessionKeyDataLen = 0x%0X ",
        hCard, dwArithmeticType, dwPriKeyID, pbySessionKeyData, dwSessionKeyDataLen);
    return command.run([&] {
        requireArgument(pbySessionKeyData && dwSessionKeyDataLen != 0 &&
                        dwSessionKeyDataLen <= kLargestSessionKeyBlock);
        command
            .send(sessionKeyImportCommand(dwArithmeticType, dwPriKeyID,
                                          {pbySessionKeyData, dwSessionKeyDataLen}))
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_SM2ExchangeKey(HANDLE hCard, DWORD dwArithmeticType, DWORD bIsSender, DWORD dwOwnPriKeyID,
                               const BYTE* pbyOwnZData, DWORD dwOwnZDataLen, const BYTE* pbyOppoPubKey,
                               DWORD dwOppoPubKeyLen, const BYTE* pbyOppoTempPubKey,
                               DWORD dwOppoTempPubKeyLen, const BYTE* pbyOppoZData, DWORD dwOppoZDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X ,  dwArithmeticType = 0x%0X ,bIsSender = 0x%0X  , dwOwnPriKeyID = 0x%0X  , "
                  "pbyOwnZData = 0x%0X , dwOwnZDataLen = 0x%0X",
                  hCard, dwArithmeticType, bIsSender, dwOwnPriKeyID, pbyOwnZData, dwOwnZDataLen);
    command.trace("pbyOppoPubKey = 0x%0X ,  dwOppoPubKeyLen = 0x%0X ,pbyOppoTempPubKey = 0x%0X  , "
                  "dwOppoTempPubKeyLen = 0x%0X ,  pbyOppoZData = 0x%0X  ,  dwOppoZDataLen = 0x%0X ",
                  pbyOppoPubKey, dwOppoPubKeyLen, pbyOppoTempPubKey, dwOppoTempPubKeyLen, pbyOppoZData,
                  dwOppoZDataLen);
    return command.run([&] {
        const auto given = [](const BYTE* block, DWORD length) {
            requireArgument(block && length != 0);
            return ByteView{block, length};
        };
        requireDataFits(505, {dwOppoPubKeyLen, dwOppoTempPubKeyLen, dwOwnZDataLen, dwOppoZDataLen});
        Apdu apdu{0xE0, 0x07, exportableAlgorithmCode(dwArithmeticType), bIsSender};
        apdu.data({QK_WordToBytes(dwOwnPriKeyID), given(pbyOppoPubKey, dwOppoPubKeyLen),
                   given(pbyOppoTempPubKey, dwOppoTempPubKeyLen), given(pbyOwnZData, dwOwnZDataLen),
                   given(pbyOppoZData, dwOppoZDataLen)});
        command.send(apdu, 512).expectSuccess();
    });
}

DWORD QKAPI ZOR_SM3Digest(HANDLE hCard, DWORD dwBlockType, const BYTE* pbyInData, DWORD dwInDataLen,
                          BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwBlockType = 0x%0X , pbyInData = 0x%0X ,dwInDataLen = 0x%0X , "
                  "pbyOutData = 0x%0X , pdwOutDataLen = 0x%0X , dwOutDataLen = 0x%0X",
                  hCard, dwBlockType, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen,
                  valueAt(pdwOutDataLen));
    return command.run([&] {
        requireArgument(pbyInData && dwInDataLen != 0 && dwInDataLen <= 503 && pbyOutData && pdwOutDataLen);
        Apdu apdu{0xE0, 0x08, dwBlockType, 0x00, 0x00};
        const Reply reply =
            command.send(apdu.word(0).word(dwInDataLen).bytes({pbyInData, dwInDataLen}), 512).expectSuccess();
        require(reply.data().size() <= kSm3DigestSize, QK_ERR_CARD_RESPONSE);
        copyInto({pbyOutData, kSm3DigestSize}, reply.data());
        *pdwOutDataLen = lengthOf(reply.data());
    });
}
