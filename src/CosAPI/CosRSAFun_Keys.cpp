// RSA key files and raw RSA.

#include "CosAPI/CardFiles.h"
#include "CosAPI/CosShareFun.h"
#include "base/RsaKeyFile.h"

using namespace qk;

namespace {

/// These commands trace under the file name that the rest of their family uses.
CosCommand rsaCommand(HANDLE device, const char* function = __builtin_FUNCTION())
{
    return CosCommand{device, ErrorLine::ordinary, function, "CosRSAFun.cpp"};
}

/// The class byte of the commands for a key of that size.
BYTE classFor(const RsaKeySize& size)
{
    return &size == &kRsa2048 ? 0x90 : 0x80;
}

/// Null when the EF holds no RSA key, or the card cannot say.
const RsaKeySize* sizeOfKeyIn(HANDLE device, DWORD id)
{
    DWORD modulusLength = 0;
    ZOR_GetRSAKeyModulLen(device, id, &modulusLength);
    return findRsaKeySize(&RsaKeySize::modulusLength, modulusLength);
}

/// What tells the public and the private operation apart.
struct RawOperation {
    BYTE instruction;
    const char* badKeyLine;
    bool mayWaitForHolder;

    /// Without input the header goes out alone, and still announces a block.
    void run(CosCommand& command, DWORD keyId, ByteView input, BYTE* output, DWORD& outputLength) const
    {
        const RsaKeySize* size = sizeOfKeyIn(command.device(), keyId);
        if (!size) {
            command.trace(badKeyLine, QK_ERR_RSA_KEY, 0, 0);
            command.failQuietly(QK_ERR_RSA_KEY);
        }
        if (!input.empty() && input.size() != size->modulusLength) {
            command.trace("return ERROR_INVALID_PARAMETER dwInDataLen");
            command.failQuietly(ERROR_INVALID_PARAMETER);
        }

        Apdu apdu = Apdu{classFor(*size), instruction}.word(keyId);
        if (size == &kRsa2048)
            apdu.byte(0x00).word(size->modulusLength);
        else
            apdu.byte(size->modulusLength);

        Reply reply = command.send(apdu.bytes(input), 512).failOnMissingRight();
        if (mayWaitForHolder)
            reply.failOnUnconfirmed();
        takeResult(command.device(), reply, {output, size->modulusLength});
        outputLength = size->modulusLength;
    }
};

constexpr RawOperation kPublicOperation{0xC4, "return ERROR dwRet = 0x%0X , dwRSAModeLen = %d, = 0x%X",
                                        false};
constexpr RawOperation kPrivateOperation{0xC6, "return ERROR dwRet = 0x%0X , dwRSAModeLen =%d =0x%0X", true};

}  // namespace

DWORD QKAPI ZOR_GetRSAKeyModulLen(HANDLE hCard, DWORD dwEFID, DWORD* pdwKeyModulLen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X , pdwKeyModulLen = 0x%0X", hCard, dwEFID, pdwKeyModulLen);
    return command.run([&] {
        requireArgument(pdwKeyModulLen);
        const DWORD fileSize = CardFiles{hCard}.sizeOf(dwEFID);
        command.trace(" dwEFID = 0x%0X dwFileSize = 0x%0X", dwEFID, fileSize);

        const RsaKeySize* size = findRsaKeySize(&RsaKeySize::publicFileSize, fileSize);
        if (!size)
            size = findRsaKeySize(&RsaKeySize::privateFileSize, fileSize);
        if (!size) {
            command.trace("return ERROR dwRet = 0x%0X , dwKeyModulLen = %d , 0x%X", QK_ERR_KEY_FILE_SIZE, 0,
                          0);
            command.failQuietly(QK_ERR_KEY_FILE_SIZE);
        }
        *pdwKeyModulLen = size->modulusLength;
        command.traceNumber("dwKeyModulLen = %d , 0x%X", size->modulusLength);
    });
}

DWORD QKAPI ZOR_GetECCKeyModulLen(HANDLE hCard, DWORD dwEFID, DWORD* pdwKeyModulLen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwEFID = 0x%0X , pdwKeyModulLen = 0x%0X", hCard, dwEFID, pdwKeyModulLen);
    return command.run([&] {
        requireArgument(pdwKeyModulLen);
        *pdwKeyModulLen = CardFiles{hCard}.sizeOf(dwEFID);
    });
}

DWORD QKAPI ZOR_GenRSA(HANDLE hCard, DWORD dwRSAMode, DWORD dwPubKeyID, DWORD dwPriKeyID)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwRSAMode = 0x%0X , dwPubKeyID = 0x%0X , dwPriKeyID = 0x%0X", hCard,
                  dwRSAMode, dwPubKeyID, dwPriKeyID);
    return command.run([&] {
        const RsaKeySize* size = findRsaKeySize(&RsaKeySize::keyType, dwRSAMode);
        require(size, QK_ERR_RSA_KEY);
        command.send(Apdu{classFor(*size), 0x46, 0x00, 0x00, 0x04}.word(dwPriKeyID).word(dwPubKeyID))
            .failOnMissingRight()
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_WriteRSAPubKey(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyN, DWORD dwNLen,
                               const BYTE* pbyE, DWORD dwELen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace(
        "hCard = 0x%0X , dwPubKeyID = 0x%0X , pbyN = 0x%0X , dwNLen = 0x%0X , pbyE = 0x%0X , dwELen = 0x%0X",
        hCard, dwPubKeyID, pbyN, dwNLen, pbyE, dwELen);
    return command.run([&] {
        requireArgument(pbyN && pbyE);
        CardFiles{hCard}.selectAndWrite(dwPubKeyID, RsaPubKeyFile({{pbyN, dwNLen}, {pbyE, dwELen}}));
    });
}

DWORD QKAPI ZOR_WriteRSAPriKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbyN, DWORD dwNLen,
                               const BYTE* pbyE, DWORD dwELen, const BYTE* pbyD, DWORD dwDLen,
                               const BYTE* pbyP, DWORD dwPLen, const BYTE* pbyQ, DWORD dwQLen,
                               const BYTE* pbyDP, DWORD dwDPLen, const BYTE* pbyDQ, DWORD dwDQLen,
                               const BYTE* pbyQinV, DWORD dwQinVLen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwPubKeyID = 0x%0X , pbyN = 0x%0X , dwNLen = 0x%0X , pbyE = 0x%0X , "
                  "dwELen = 0x%0X , pbyD = 0x%0X , dwDLen = 0x%0X , pbyP = 0x%0X , dwPLen = 0x%0X , \t\t"
                  "pbyQ = 0x%0X , dwQLen = 0x%0X , pbyDP = 0x%0X , dwDPLen = 0x%0X , pbyDQ = 0x%0X , "
                  "dwDQLen = 0x%0X , pbyQinV = 0x%0X , dwQinVLen = 0x%0X",
                  hCard, dwPriKeyID, pbyN, dwNLen, pbyE, dwELen, pbyD, dwDLen, pbyP, dwPLen, pbyQ, dwQLen,
                  pbyDP, dwDPLen, pbyDQ, dwDQLen, pbyQinV, dwQinVLen);
    return command.run([&] {
        requireArgument(pbyN && pbyE && pbyD && pbyP && pbyQ && pbyDP && pbyDQ && pbyQinV);
        const RsaCrtParts key{
            {pbyP, dwPLen}, {pbyQ, dwQLen}, {pbyDP, dwDPLen}, {pbyDQ, dwDQLen}, {pbyQinV, dwQinVLen}};
        CardFiles{hCard}.selectAndWrite(dwPriKeyID, RsaPriKeyFile(key));
    });
}

DWORD QKAPI ZOR_ReadRSAPubKey(HANDLE hCard, DWORD dwPubKeyID, BYTE* pbyN, DWORD* pdwNLen, BYTE* pbyE,
                              DWORD* pdwELen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace(
        "hCard = 0x%0X , dwPubKeyID = 0x%0X , pbyN = 0x%0X , pdwNLen = 0x%0X , pbyE = 0x%0X , pdwELen = 0x%0X",
        hCard, dwPubKeyID, pbyN, pdwNLen, pbyE, pdwELen);
    return command.run([&] {
        requireArgument(pbyN && pdwNLen && pbyE && pdwELen);
        const RsaKeySize* size = sizeOfKeyIn(hCard, dwPubKeyID);
        require(size, QK_ERR_RSA_KEY);
        *pdwNLen = size->modulusLength;
        *pdwELen = kRsaExponentLength;

        Bytes file(size->publicFileSize);
        CardFiles{hCard}.selectAndRead(dwPubKeyID, file);
        const RsaPublicParts key = partsOfRsaPubKeyFile(file);
        copyInto({pbyN, size->modulusLength}, key.modulus);
        copyInto({pbyE, kRsaExponentLength}, key.exponent);
    });
}

DWORD QKAPI ZOR_RSAPubKeyDoRaw(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyInData, DWORD dwInDataLen,
                               BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwPubKeyID = 0x%0X , pbyInData = 0x%0X , dwInDataLen = 0x%0X , "
                  "pbyOutData = 0x%0X , pdwOutDataLen = 0x%0X",
                  hCard, dwPubKeyID, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen);
    return command.run([&] {
        requireArgument(pbyInData && dwInDataLen != 0 && pbyOutData && pdwOutDataLen);
        kPublicOperation.run(command, dwPubKeyID, {pbyInData, dwInDataLen}, pbyOutData, *pdwOutDataLen);
    });
}

DWORD QKAPI ZOR_PriKeyDoRaw(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbyInData, DWORD dwInDataLen,
                            BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    CosCommand command = rsaCommand(hCard);
    command.trace("hCard = 0x%0X , dwPriKeyID = 0x%0X , pbyInData = 0x%0X , dwInDataLen = 0x%0X , "
                  "pbyOutData = 0x%0X , pdwOutDataLen = 0x%0X",
                  hCard, dwPriKeyID, pbyInData, dwInDataLen, pbyOutData, pdwOutDataLen);
    return command.run([&] {
        requireArgument((pbyInData || dwInDataLen == 0) && pbyOutData && pdwOutDataLen);
        kPrivateOperation.run(command, dwPriKeyID, {pbyInData, dwInDataLen}, pbyOutData, *pdwOutDataLen);
        command.traceResult(ERROR_SUCCESS);
    });
}
