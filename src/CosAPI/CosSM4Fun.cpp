#include "CosAPI/CosSM4Fun.h"

#include "CosAPI/CosShareFun.h"

namespace qk {
namespace {

constexpr BYTE kKeyCommand = 0xFD;
constexpr EcbCommand kEncrypt{.instruction = 0xF7, .p1 = 0x01, .tracesSuccess = true};
constexpr EcbCommand kDecrypt{.instruction = 0xF7, .p1 = 0x81};

}  // namespace

DWORD QKAPI ZOR_SM4ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen)
{
    return importPlainKey(CosCommand{hCard}, kKeyCommand, pbySessionKeyData, dwSessionKeyDataLen,
                          dwSessionKeyDataLen == 16);
}

DWORD QKAPI ZOR_SM4Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kEncrypt.run(CosCommand{hCard}, byKeyID, dwEncMode, byIV, pbyInData, dwDataLen, pbyOutData,
                        pdwOutDataLen);
}

DWORD QKAPI ZOR_SM4Dec(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen)
{
    return kDecrypt.run(CosCommand{hCard}, byKeyID, dwEncMode, byIV, pbyInData, dwDataLen, pbyOutData,
                        pdwOutDataLen);
}

}  // namespace qk
