/* Tokens with a display show text to their holder and release an RSA signature, always by the container's
 * signature key, once the holder confirms on the device.
 *
 * The three signing functions ask the token every 100 ms, without limit, on the calling thread, until the
 * holder confirms, refuses (QK_ERR_SIGN_REJECTED) or something fails. */
#ifndef QK_DISPLAY_H
#define QK_DISPLAY_H

#include "types.h"

QK_BEGIN_DECLS

/* Sends data of any length to the display. */
DWORD QKAPI ZV_ShowData(HANDLE hCard, const BYTE* pbData, DWORD dwDataLen);

/* Waits for the signature of what was shown, under the output-buffer rule. A size query answers 128 without
 * asking the token, whatever the key: give a 2048-bit key 256 bytes. */
DWORD QKAPI ZV_GetSignature(HANDLE hCard, const char* szContainerName, BYTE* pbSignature,
                            DWORD* pdwSignatureLen);

/* Shows an account and an amount, GBK texts of at most 215 bytes together, and waits for the signature.
 * There is no size query: pbSignature may not be null. */
DWORD QKAPI QKRSASignLCD(HANDLE hCard, const char* szContainerName, const char* pszAccounts,
                         DWORD dwAccountsLen, const char* pszNum, DWORD dwNumLen, BYTE* pbSignature,
                         DWORD* pdwSignatureLen);

/* Shows up to 255 bytes and waits for the signature, which it then delivers under the output-buffer rule or,
 * with a null length pointer, drops.
 *
 * Warning: when the settings hold a default PIN, it first presents that as the user PIN and goes on whatever
 * the card answers. On a token with another PIN every call costs a try, until the PIN is blocked. */
DWORD QKAPI QKRSASignPX(HANDLE hCard, const char* szContainerName, const BYTE* pbData, DWORD dwDataLen,
                        BYTE* pbSignature, DWORD* pdwSignatureLen);

/* Writes up to 1928 characters to the display's cells: dwCharacterLen bytes of double-byte characters, and
 * behind them dwCharLen single-byte ones. The glyphs come from the font file KPX.dll in the system folder;
 * without it the result is QK_ERR_GENERAL. Every cell is tried, and the first failure is the result. */
DWORD QKAPI QKWriteCharacter(HANDLE hCard, const char* pszData, DWORD dwCharacterLen, DWORD dwCharLen);

QK_END_DECLS

#endif
