// SSF33.

#include "CosAPI/CosShareFun.h"

using namespace qk;

namespace {

constexpr BYTE kKeyCommand = 0xF2;

constexpr EcbCommand kEncrypt{
    .instruction = 0xF4,
    .p1 = 0x00,
    .tracesSuccess = true,
    .bufferLengthErrorLine = "return ERROR dwRet = 0x%0x",
};
constexpr EcbCommand kDecrypt{
    .instruction = 0xF4,
    .p1 = 0x80,
    .argumentLine =
        "hCard = 0x%0X , byKeyID = 0x%0X , dwDecMode = 0x%0X , dwIV = 0x%0X , pbyInData = 0x%0X , "
        "dwDataLen = 0x%0X , pbyOutData = 0x%0X",
};

}  // namespace

DWORD QKAPI ZOR_SSF33GenKey(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kGenerate);
}

DWORD QKAPI ZOR_SSF33GenKeyEEprom(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kGenerateInEeprom);
}

DWORD QKAPI ZOR_GetSSF33KeyEEprom(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kLoadFromEeprom);
}

DWORD QKAPI ZOR_ClearSSF33KeyEEprom(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kClearEeprom);
}

DWORD QKAPI ZOR_ClearSSF33Key(HANDLE hCard)
{
    return runKeyCommand(CosCommand{hCard}, kKeyCommand, key_operation::kClear);
}

DWORD QKAPI ZOR_SSF33GenKeyEncExport(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pcPubKeyE, WORD wELen,
                                     const BYTE* pcPubKEyN, WORD wNLen, BYTE* pbyEncKeyData,
                                     DWORD* pdwEncKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwPubKeyID = 0x%0X , pcPubKeyE = 0x%0X , wELen = 0x%0X , pcPubKEyN = 0x%0X , "
        "wNLen = 0x%0X , pbyEncKeyData = 0x%0X , pdwEncKeyDataLen = 0x%0X",
        hCard, dwPubKeyID, pcPubKeyE, wELen, pcPubKEyN, wNLen, pbyEncKeyData, pdwEncKeyDataLen);
    return command.run([&] {
        requireArgument(pbyEncKeyData && pdwEncKeyDataLen && *pdwEncKeyDataLen >= kEncipheredKeySize);
        check(ZOR_SSF33GenKey(hCard));
        exportEncipheredKey(hCard, kKeyCommand, dwPubKeyID, pbyEncKeyData, *pdwEncKeyDataLen);
    });
}

DWORD QKAPI ZOR_SSF33ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen)
{
    return importPlainKey(CosCommand{hCard}, kKeyCommand, pbySessionKeyData, dwSessionKeyDataLen,
                          dwSessionKeyDataLen == 16);
}

DWORD QKAPI ZOR_SSF33ImportEncKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbySessionKeyData,
                                  DWORD dwSessionKeyDataLen)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwPriKeyID = 0x%0X , pbySessionKeyData = 0x%0X , dwSessionKeyDataLen = 0x%0X ",
        hCard, dwPriKeyID, pbySessionKeyData, dwSessionKeyDataLen);
    return command.run([&] {
        requireArgument(pbySessionKeyData && dwSessionKeyDataLen == kEncipheredKeySize);
        importEncipheredKey(hCard, kKeyCommand, dwPriKeyID, pbySessionKeyData);
    });
}

DWORD QKAPI ZOR_SSF33Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                         DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kEncrypt.run(CosCommand{hCard}, byKeyID, dwEncMode, byIV, pbyInData, dwDataLen, pbyOutData,
                        pdwOutDataLen);
}

DWORD QKAPI ZOR_SSF33Dec(HANDLE hCard, BYTE byKeyID, DWORD dwDecMode, const BYTE* dwIV, const BYTE* pbyInData,
                         DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kDecrypt.run(CosCommand{hCard}, byKeyID, dwDecMode, dwIV, pbyInData, dwDataLen, pbyOutData,
                        pdwOutDataLen);
}
