// SM1, which the API calls SCB2.

#include "CosAPI/CosShareFun.h"

using namespace qk;

namespace {

constexpr BYTE kKeyCommand = 0xFC;
constexpr BYTE kDecryptBit = 0x80;

/// An enciphered RSA key pair moves in blocks that are addressed by a two-byte offset.
constexpr std::size_t kKeyPairBlockSize = 128;
constexpr std::size_t kLargestKeyPair = 0x10000;

BYTE directionBit(DWORD direction)
{
    return direction == DECRYPT_MODE ? kDecryptBit : 0x00;
}

DWORD SM1CryptECB(HANDLE hCard, BYTE bKeyID, DWORD dwCryptMode, const BYTE* pbInData, DWORD dwDataLen,
                  BYTE* pbOutData)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwCryptMode = 0x%0X , pbInData = 0x%0X , dwDataLen = 0x%0X , pbOutData = 0x%0X ",
        hCard, dwCryptMode, pbInData, dwDataLen, pbOutData);
    return command.run([&] {
        require(dwDataLen % kCipherBlockSize == 0, QK_ERR_ARGUMENT_RANGE);
        const std::size_t chunkSize = cipherChunkSize(hCard);
        const Apdu header{0x90, 0xF6, directionBit(dwCryptMode) | 0x01, bKeyID};
        DWORD count = 0;
        ChunkedEcb{header, ExtendedLength::fiveBytes, chunkSize, 2 * chunkSize}.run(
            hCard, {pbInData, dwDataLen}, pbOutData, count);
        command.traceResult(ERROR_SUCCESS);
    });
}

DWORD SM1CryptCBC(HANDLE hCard, BYTE bKeyID, DWORD dwCryptMode, const BYTE* pbInData, DWORD dwDataLen,
                  const BYTE* iv, BYTE* pbOutData, DWORD* pdwOutData)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , bKeyID = 0x%0X , dwCryptMode = 0x%0X , pbInData = 0x%0X , dwDataLen = 0x%0X , "
        "iv = 0x%0X , pbOutData = 0x%0X , pdwOutData = 0x%0X",
        hCard, bKeyID, dwCryptMode, pbInData, dwDataLen, iv, pbOutData, pdwOutData);
    return command.run([&] {
        requireArgument(iv);
        const std::size_t chunkSize = cipherChunkSize(hCard);
        require(dwCryptMode == ENCRYPT_MODE || dwDataLen % kCipherBlockSize == 0, QK_ERR_ARGUMENT_RANGE);

        // The first command carries the IV, and the card goes on with the chain from there.
        *pdwOutData = 0;
        forEachChunk(dwDataLen, chunkSize, [&](std::size_t offset, std::size_t length) {
            const bool isFirst = offset == 0;
            const Apdu header{0x90, 0xFA, directionBit(dwCryptMode) | (isFirst ? 0x01 : 0x02), bKeyID};
            const Apdu apdu =
                cipherCommand(hCard, header, ExtendedLength::fiveBytes, {iv, isFirst ? kCipherBlockSize : 0},
                              {pbInData + offset, length});
            command.send(apdu, 5120).expectSuccess().copyTo({pbOutData + offset, length});
            *pdwOutData += static_cast<DWORD>(length);
        });
    });
}

DWORD exportUnderSm2(CosCommand&& command, const BYTE* publicKey, const BYTE* output,
                     const DWORD* outputLength)
{
    command.trace("hCard = 0x%0X , pbyPubKey = 0x%0X , pbyEncKeyData = 0x%0X , pdwEncKeyDataLen = 0x%0X ",
                  command.device(), publicKey, output, outputLength);
    return command.run([&] {
        requireArgument(publicKey && output && outputLength);
        fail(QK_ERR_NOT_SUPPORTED);
    });
}

}  // namespace

DWORD QKAPI ZOR_SM1Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwEncMode = 0x%0X , byIV = 0x%0X , pbyInData = 0x%0X , pdwDataLen = 0x%0X , "
        "pbyOutData = 0x%0X ",
        hCard, dwEncMode, byIV, pbyInData, dwDataLen, pbyOutData);
    return command.run([&] {
        requireArgument(pbyInData && dwDataLen != 0 && pbyOutData && pdwOutDataLen);
        if (dwEncMode == ECB_MODE) {
            *pdwOutDataLen = dwDataLen;
            command.checkQuietly(SM1CryptECB(hCard, byKeyID, ENCRYPT_MODE, pbyInData, dwDataLen, pbyOutData));
        } else {
            require(dwEncMode == CBC_MODE, QK_ERR_NOT_SUPPORTED);
            command.checkQuietly(SM1CryptCBC(hCard, byKeyID, ENCRYPT_MODE, pbyInData, dwDataLen, byIV,
                                             pbyOutData, pdwOutDataLen));
        }
    });
}

DWORD QKAPI ZOR_SM1Dec(HANDLE hCard, BYTE byKeyID, DWORD dwDecMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwDecMode = 0x%0X , byIV = 0x%0X , pbyInData = 0x%0X , dwDataLen = 0x%0X , "
        "pbyOutData = 0x%0X ",
        hCard, dwDecMode, byIV, pbyInData, dwDataLen, pbyOutData);
    return command.run([&] {
        requireArgument(pbyInData && pbyOutData && pdwOutDataLen);
        *pdwOutDataLen = dwDataLen;
        if (dwDecMode == ECB_MODE) {
            command.checkQuietly(SM1CryptECB(hCard, byKeyID, DECRYPT_MODE, pbyInData, dwDataLen, pbyOutData));
        } else {
            require(dwDecMode == CBC_MODE, QK_ERR_NOT_SUPPORTED);
            DWORD count = 0;
            command.checkQuietly(
                SM1CryptCBC(hCard, byKeyID, DECRYPT_MODE, pbyInData, dwDataLen, byIV, pbyOutData, &count));
        }
    });
}

DWORD QKAPI ZOR_SM1GenKey(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kGenerate);
}

DWORD QKAPI ZOR_SM1GenKeyEEPROM(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kGenerateInEeprom);
}

DWORD QKAPI ZOR_GetSM1KeyEEPROM(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kLoadFromEeprom);
}

DWORD QKAPI ZOR_ClearSM1KeyEEPROM(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kClearEeprom);
}

DWORD QKAPI ZOR_ClearSM1Key(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kClear);
}

DWORD QKAPI ZOR_SM1GenKeyRSAEncExport(HANDLE hCard, const BYTE* pbyPubKeyE, DWORD dwElen,
                                      const BYTE* pbyPubKEyN, DWORD dwNlen, BYTE* pbyEncKeyData,
                                      DWORD* pdwEncKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , pbyPubKeyE = 0x%0X , dwElen = 0x%0X , pbyPubKEyN = 0x%0X , dwNlen = 0x%0X , "
        "pbyEncKeyData = 0x%0X , pdwEncKeyDataLen = 0x%0X  ",
        hCard, pbyPubKeyE, dwElen, pbyPubKEyN, dwNlen, pbyEncKeyData, pdwEncKeyDataLen);
    return command.run([&] {
        requireArgument(pbyPubKeyE && pbyPubKEyN && pbyEncKeyData && pdwEncKeyDataLen);
        requireDataFits(255, {dwElen, dwNlen});
        Apdu apdu{0x90, kKeyCommand, key_operation::kGenerateUnderCallerKey, 0x00};
        const Reply reply =
            command.send(apdu.data({{pbyPubKeyE, dwElen}, {pbyPubKEyN, dwNlen}})).expectSuccess();
        copyInto({pbyEncKeyData, kEncipheredKeySize}, reply.data());
        *pdwEncKeyDataLen = lengthOf(reply.data());
    });
}

DWORD QKAPI ZOR_RSAEncExportSM1Key(HANDLE hCard, DWORD dwPubID, const BYTE* pbyPubKEyN, DWORD dwNlen,
                                   const BYTE* pbyPubKeyE, DWORD dwElen, BYTE* pbyEncKeyData,
                                   DWORD* pdwEncKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwPubID = 0x%0X , pbyPubKEyN = 0x%0X , dwNlen = 0x%0X , pbyPubKeyE = 0x%0X , "
        "dwElen = 0x%0X , pbyEncKeyData = 0x%0X , pdwEncKeyDataLen = 0x%0X ",
        hCard, dwPubID, pbyPubKEyN, dwNlen, pbyPubKeyE, dwElen, pbyEncKeyData, pdwEncKeyDataLen);
    return command.run([&] {
        requireArgument(pbyPubKEyN && pbyPubKeyE && pbyEncKeyData && pdwEncKeyDataLen);
        if (*pdwEncKeyDataLen < kEncipheredKeySize) {
            command.trace("return ERROR_MORE_DATA");
            command.failQuietly(ERROR_MORE_DATA);
        }
        exportEncipheredKey(hCard, kKeyCommand, dwPubID, pbyEncKeyData, *pdwEncKeyDataLen);
    });
}

DWORD QKAPI ZOR_SM1ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen)
{
    return importPlainKey(CosCommand{hCard}, kKeyCommand, pbySessionKeyData, dwSessionKeyDataLen,
                          dwSessionKeyDataLen <= 507);
}

DWORD QKAPI ZOR_SCB2ImportEncKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbySessionKeyData,
                                 DWORD dwSessionKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwPriKeyID = 0x%0X , pbySessionKeyData = 0x%0X , dwSessionKeyDataLen = 0x%0X", hCard,
        dwPriKeyID, pbySessionKeyData, dwSessionKeyDataLen);
    return command.run([&] {
        requireArgument(pbySessionKeyData && dwSessionKeyDataLen >= kEncipheredKeySize);
        importEncipheredKey(hCard, kKeyCommand, dwPriKeyID, pbySessionKeyData);
    });
}

DWORD QKAPI ZOR_SM1ExportRSAKey(HANDLE hCard, DWORD dwSCB2KeyID, DWORD dwPubKeyID, DWORD dwPriKeyID,
                                BYTE* pbyRSAKeyData, DWORD* pdwRSAKeyData)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwSCB2KeyID = 0x%0X , dwPubKeyID = 0x%0X , dwPriKeyID = 0x%0X , "
                  "pbyRSAKeyData = 0x%0X , pdwRSAKeyData = 0x%0X",
                  hCard, dwSCB2KeyID, dwPubKeyID, dwPriKeyID, pbyRSAKeyData, pdwRSAKeyData);
    return command.run([&] {
        requireArgument(pbyRSAKeyData && pdwRSAKeyData);
        Apdu prepare{0x90, 0x36, 0x00, 0x00, 0x05, 0x00};
        const DWORD total = command.send(prepare.word(dwPriKeyID).word(dwPubKeyID)).expectSuccess().word(0);
        require(total <= *pdwRSAKeyData, ERROR_MORE_DATA);

        forEachChunk(total, kKeyPairBlockSize, [&](std::size_t offset, std::size_t length) {
            command.send(Apdu{0x90, 0x36, 0xFF, 0xFF, 0x03}.word(offset).byte(length))
                .expectSuccess()
                .copyTo({pbyRSAKeyData + offset, length});
        });
        *pdwRSAKeyData = total;
    });
}

DWORD QKAPI ZOR_SM1ImportRSAKey(HANDLE hCard, DWORD dwPubKeyID, DWORD dwPriKeyID, const BYTE* pbyRSAKeyData,
                                DWORD dwRSAKeyDataLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPubKeyID = 0x%0X , dwPriKeyID = 0x%0X , pbyRSAKeyData = 0x%0X , "
                  "dwRSAKeyDataLen = 0x%0X ",
                  hCard, dwPubKeyID, dwPriKeyID, pbyRSAKeyData, dwRSAKeyDataLen);
    return command.run([&] {
        requireArgument(pbyRSAKeyData && dwRSAKeyDataLen <= kLargestKeyPair);
        forEachChunk(dwRSAKeyDataLen, kKeyPairBlockSize, [&](std::size_t offset, std::size_t length) {
            command.send(Apdu{0x90, 0x3A}.word(offset).data({{pbyRSAKeyData + offset, length}}))
                .expectSuccess();
        });
        command.send(Apdu{0x90, 0x3C, 0x00, 0x00, 0x04}.word(dwPriKeyID).word(dwPubKeyID)).expectSuccess();
    });
}

DWORD QKAPI ZOR_SM1GenKeySM2EncExport(HANDLE hCard, const BYTE* pbyPubKey, BYTE* pbyEncKeyData,
                                      DWORD* pdwEncKeyDataLen)
{
    return exportUnderSm2(CosCommand{hCard}, pbyPubKey, pbyEncKeyData, pdwEncKeyDataLen);
}

DWORD QKAPI ZOR_SM2EncExportSM1Key(HANDLE hCard, const BYTE* pbyPubKey, BYTE* pbyEncKeyData,
                                   DWORD* pdwEncKeyDataLen)
{
    return exportUnderSm2(CosCommand{hCard}, pbyPubKey, pbyEncKeyData, pdwEncKeyDataLen);
}
