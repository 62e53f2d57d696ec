// SM4 on the card. These commands are not exported; their arguments are those of their SSF33 twins.
#pragma once

#include <qk/types.h>

namespace qk {

DWORD QKAPI ZOR_SM4ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen);
DWORD QKAPI ZOR_SM4Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);
DWORD QKAPI ZOR_SM4Dec(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);

}  // namespace qk
