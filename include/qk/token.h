/* The token as a whole: format and erase, label, device data, device authentication and applications.
 *
 * Some functions here and in pins.h need secrets from the settings file TZA00001.ini. When one is missing
 * or malformed they give QK_ERR_GENERAL before they change the card. */
#ifndef QK_TOKEN_H
#define QK_TOKEN_H

#include "cos.h"
#include "types.h"

QK_BEGIN_DECLS

typedef struct QK_FORMATINFO {
    const char* szLabel;   /* 1 to 32 characters */
    const char* szSOPin;   /* 1 to 64 characters */
    DWORD dwSOPinRetry;    /* 0 to 15; a limit of 0 is written as it is, and leaves the PIN no try */
    const char* szUserPin; /* 1 to 64 characters */
    DWORD dwUserPinRetry;  /* 0 to 15, likewise */
    DWORD dwReserved;      /* not read */
} QK_FORMATINFO;

/* Creates the file system and the PINs on a blank token. On a token that has its master file already,
 * formatted or half formatted, it gives QK_ERR_CREATE_MF and leaves the token as it was. A format that fails
 * once it has created the master file is not undone: when QKGetHWApp no longer reports a blank token, erase
 * and format again. It needs the two seeds, the master-key constant and, unless QKFormatEx3 has given one,
 * the device-authentication key from the settings. Once it has the card's random bytes and product code, and
 * before it asks the card to create the master file, it forgets what was cached of the token, as QKErase
 * does, so also when the card refuses; a failure before then forgets nothing. The device key is derived from
 * the product code; a token that has none, or has lost it to QKErase, gets the key of product code 1. */
DWORD QKAPI QKFormat(HANDLE hCard, QK_FORMATINFO qkFormatInfo);

/* Formats with dwRight as the master file's access word. The value outlasts the call: every later format
 * of this process uses it, QKFormat included. */
DWORD QKAPI QKFormatEx2(HANDLE hCard, QK_FORMATINFO qkFormatInfo, DWORD dwRight);

/* Like QKFormatEx2, and with a device-authentication key: the first 16 of up to 32 bytes, zero-filled. The
 * key outlasts the call too, until a call with a length of 0 returns the process to the default key. */
DWORD QKAPI QKFormatEx3(HANDLE hCard, QK_FORMATINFO qkFormatInfo, DWORD dwRight, const BYTE* pbKey,
                        DWORD dwKeyLen);

/* Deletes the whole file system, as the master file's access word allows (by default after the SO PIN). Once
 * it has found the master file, and before it asks the card to delete it, it forgets the token's cached
 * containers, files and PIN, so also when the card refuses. On a token without reserved sections the product
 * code lives in a file under the master file, so it goes too, and the next format derives the device key
 * from product code 1. */
DWORD QKAPI QKErase(HANDLE hCard);

/* Delivers the label, without a terminator, under the output-buffer rule. A stored length above 32 gives
 * QK_ERR_DATA_CORRUPT. */
DWORD QKAPI QKReadLabel(HANDLE hCard, char* pszLabel, DWORD* pdwLabelLen);

/* Writes a label of 1 to 32 characters (else QK_ERR_LABEL). It needs the user PIN. */
DWORD QKAPI QKWriteLabel(HANDLE hCard, const char* szLabel);

/* Delivers the token's 8-byte serial. */
DWORD QKAPI QKGetSerial(HANDLE hCard, BYTE* pbSerial);

/* Deliver the card's total or free space in bytes. */
DWORD QKAPI QKGetTotalSize(HANDLE hCard, DWORD* pdwTotalSize);
DWORD QKAPI QKGetFreeSize(HANDLE hCard, DWORD* pdwFreeSize);

typedef struct QK_DEVICEINFO {
    ZOR_DEVINFO devInfo;
    BYTE byReserved[56]; /* not written */
    DWORD dwCapability;  /* set to 4 when the card lists capability 0x30, else not written */
} QK_DEVICEINFO;

/* Fills the 100-byte record, which the caller has zeroed. */
DWORD QKAPI QKGetDeviceInfo(HANDLE hCard, QK_DEVICEINFO* pDevInfo);

/* Writes a device serial text of 1 to 30 bytes; QK_ERR_NOT_SUPPORTED on a card without reserved sections. */
DWORD QKAPI QKWriteDSN(HANDLE hCard, const char* pszSerial, DWORD dwSerialLen);

/* Delivers the device serial text, at most 64 bytes without a terminator, under the output-buffer rule. */
DWORD QKAPI QKReadDSN(HANDLE hCard, BYTE* pbSerial, DWORD* pdwSerialLen);

/* Write or read the product code, from which format derives the device key. */
DWORD QKAPI QKWritePCODE(HANDLE hCard, DWORD dwPCODE);
DWORD QKAPI QKReadPCODE(HANDLE hCard, DWORD* pdwPCODE);

/* Sends the cryptogram that the caller computed from a card challenge and the device-authentication key.
 * Exactly 16 bytes go out: a shorter cryptogram is zero-filled, and of a longer one the first 16. */
DWORD QKAPI QKDevAuth(HANDLE hCard, const BYTE* pbAuthData, DWORD dwAuthLen);

/* Selects the master file, sends a cryptogram of exactly 16 bytes, and then rewrites the change-PIN flags;
 * a failure of that last step is the result although the card has accepted the cryptogram. */
DWORD QKAPI QKDeviceAuth(HANDLE hCard, const BYTE* pbAuthData, DWORD dwAuthLen);

/* Replaces the device-authentication key with the first 16 of at least 16 bytes. Authenticate first. */
DWORD QKAPI QKChangeDevAuth(HANDLE hCard, const BYTE* pszAuth, DWORD dwAuthLen);

/* Resets the token, which forgets the PIN that was presented. */
DWORD QKAPI QKReset(HANDLE hCard);

/* Reads the token's clock; the day of the week and the milliseconds are 0. The pointer may be null. */
DWORD QKAPI QKGetTimepiece(HANDLE hCard, SYSTEMTIME* pSystime);

/* A token has one application, and the connection handle stands for it. These three do nothing, read
 * nothing, write nothing and give 0; they exist for callers written against several applications. */
DWORD QKAPI QKCreateApp(HANDLE hCard, const char* szAppName, const char* szSOPin, DWORD dwSOPinRetry,
                        const char* szUserPin, DWORD dwUserPinRetry, DWORD dwRight, DWORD dwReserved,
                        HANDLE* phApp);
DWORD QKAPI QKCloseApp(HANDLE hApp);
DWORD QKAPI QKListApp(HANDLE hCard, char* pszAppNames, DWORD* pdwAppNamesLen);

/* Stores hCard in *phApp. The name is not read. */
DWORD QKAPI QKSelectApp(HANDLE hCard, const char* szAppName, HANDLE* phApp);

/* Warning: without asking for any PIN, this resets the SO PIN to the default PIN of the settings and
 * deletes every container. The user PIN, the label and the user files stay. The name is not read. */
DWORD QKAPI QKDeleteApp(HANDLE hCard, const char* szAppName);

#define QK_HWAPP_TAG0 0x1U         /* the token carries the tag "PSCZ", as format leaves it */
#define QK_HWAPP_TAG16 0x4U        /* the token carries the tag "CSNM" */
#define QK_HWAPP_NO_MF 0x80000000U /* the token is blank */

/* Delivers the QK_HWAPP_ flags. A tag file that cannot be read gives no flag, and result 0. */
DWORD QKAPI QKGetHWApp(HANDLE hCard, DWORD* pdwHWApp);

QK_END_DECLS

#endif
