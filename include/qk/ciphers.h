/* Random numbers and symmetric ciphers, on the token and in software. dwMode and dwEncrypt are ENCRYPT_MODE
 * or DECRYPT_MODE. */
#ifndef QK_CIPHERS_H
#define QK_CIPHERS_H

#include "types.h"

QK_BEGIN_DECLS

/* Fills the buffer with random bytes from the token. */
DWORD QKAPI QKGenRandom(HANDLE hCard, DWORD dwRandomLen, BYTE* pbRandom);

/* ---- On the token. Nothing is padded: the output is as long as the input. A decryption whose cipher
 * command fails wipes the whole output, and so the input where it is the same buffer, since the part that
 * the card had done would be plaintext. ---- */

typedef struct QK_KEYINFO {
    DWORD dwKeyType; /* a symmetric key type; or 1 (8 bytes) or 2 (16 bytes), which can only be stored */
    DWORD dwKeyID;   /* the type alone decides where the card keeps a key */
    const BYTE* pbKey;
    DWORD dwKeyLen;
    DWORD dwUseRight; /* MN_NEEDNT_PIN, MN_USER_PIN or MN_SO_PIN */
    DWORD dwReserved; /* not read */
} QK_KEYINFO;

/* Stores a key of type 1, 2, MN_SSF33_KEY or MN_SCB2_KEY in place of the token's key of that type. A token
 * with device flag 1 takes types 1 and 2 only, into the file where format keeps the change-PIN flags: while
 * that file exists the result is QK_ERR_FILE_EXISTS and nothing is overwritten. */
DWORD QKAPI QKWriteKey(HANDLE hCard, QK_KEYINFO KeyInfo);

/* Runs whole 16-byte blocks through ECB with the stored MN_SSF33_KEY or MN_SCB2_KEY. Device flag 1 gives
 * QK_ERR_NOT_SUPPORTED. */
DWORD QKAPI QKSymEcb(HANDLE hCard, DWORD dwKeyType, DWORD dwMode, const BYTE* pbInData, DWORD dwDataLen,
                     BYTE* pbOutData);

/* Loads an SSF33, SCB2 or SM4 key as the card's session key, where it stays, and runs ECB with it. */
DWORD QKAPI QKSymSessionEcb(HANDLE hCard, QK_KEYINFO KeyInfo, DWORD dwMode, const BYTE* pbInData,
                            DWORD dwDataLen, BYTE* pbOutData);

/* Loads 1 to 32 key bytes, zero-filled, as the SCB2 session key and runs whole blocks through CBC from a
 * 16-byte IV, under the output-buffer rule. A null key or one of 0 bytes gives ERROR_INVALID_PARAMETER.
 * pKey->dwKeyID must be 0; the key type is not looked at. */
DWORD QKAPI QKSCB2Cbc(HANDLE hCard, const QK_KEYINFO* pKey, const BYTE* bIV, DWORD dwMode,
                      const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* ---- In software, in one call ---- */

/* DES (8 key bytes) or triple DES (16 or 24) in ECB on whole 8-byte blocks. */
DWORD QKAPI QKDESEcb(const BYTE* pbKey, DWORD dwKeyLen, DWORD dwMode, const BYTE* pbInData, DWORD dwDataLen,
                     BYTE* pbOutData);

/* The same ciphers in CBC from an 8-byte IV, with PKCS #5 padding; bad padding gives QK_ERR_GENERAL. The
 * output-buffer rule is applied afterwards, so a size query decrypts too. */
DWORD QKAPI QKDESCbc(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* bIV, DWORD dwMode, const BYTE* pbInData,
                     DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* SM4 on whole 16-byte blocks, with a 16-byte key. The IV is one or more whole blocks, of which the first is
 * used. There is no size query: the output, which may be the input, needs dwInDataLen bytes, and
 * *pdwOutDataLen is only written. */
DWORD QKAPI QKSoftSM4Cbc(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* pbIV, DWORD dwIVLen,
                         const BYTE* pbInData, DWORD dwInDataLen, DWORD dwMode, BYTE* pbOutData,
                         DWORD* pdwOutDataLen);
DWORD QKAPI QKSoftSM4Ecb(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* pbInData, DWORD dwInDataLen,
                         DWORD dwMode, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* ---- Streams, with PKCS #5 padding. hCard may not be null, but only the token's ciphers use it. ---- */

/*      algorithm                  key bits; modes */
#define QK_ALG_DES 0x71      /* 64; ECB_MODE, CBC_MODE */
#define QK_ALG_3DES 0x72     /* 192; ECB_MODE, CBC_MODE */
#define QK_ALG_3DES_112 0x73 /* 128; ECB_MODE, CBC_MODE */
#define QK_ALG_RC2 0x74      /* 40, 64, 128; CBC_MODE, and ECB_MODE with the key zero-filled to 128 bits */
#define QK_ALG_RC4 0x75      /* 40, 128; CRYPT_MODE_CTS, which means RC4 and no more; no padding */
#define QK_ALG_SM1 0x91      /* 256, on the token; CBC_MODE, and ECB for any other mode */
#define QK_ALG_SSF33 0x92    /* 128, on the token; always ECB, even when CBC_MODE is asked for */
#define QK_ALG_SM4_ECB 0x401 /* 128; ECB whatever the mode */
#define QK_ALG_SM4_CBC 0x402 /* 128; CBC whatever the mode */

/* Makes a context, for one thread at a time. The IV, of at most 64 bytes or null, is zero-filled or cut to
 * the cipher's block. The salt is not used.
 *
 * SM1 and SSF33 store their key on the token, usable without a PIN, and in ECB they run on that stored key.
 * Once this process has begun to store a different key of that type there, such a context gives
 * QK_ERR_GENERAL until its own key is stored again. What other processes store goes unnoticed: hold a
 * transaction from here to QKSymFinal. */
DWORD QKAPI QKSymInit(HANDLE hCard, DWORD dwAlgID, const BYTE* pbKey, DWORD dwKeyBitLen, const BYTE* bIV,
                      DWORD dwIVLen, const BYTE* pbSalt, DWORD dwSaltLen, DWORD dwModeOperation,
                      DWORD dwEncrypt, HANDLE* hSymCtx);

/* Feeds at least one byte and delivers what is ready. A size query answers dwInDataLen + 16; so does a
 * buffer that is too short for this call, with ERROR_NOT_ENOUGH_MEMORY and the context as it was. With SM4,
 * SM1 and SSF33, input and output may be one buffer. When the token fails, the output is wiped and this
 * call's data is lost to the stream. */
DWORD QKAPI QKSymUpdate(HANDLE hCard, HANDLE hSymCtx, const BYTE* pbInData, DWORD dwInDataLen,
                        BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Delivers the rest into a buffer of at least 32 bytes, under the output-buffer rule, and frees the context.
 * After a size query, a buffer that is too short, a failure of the token or another key stored in the place
 * of this one's (QK_ERR_GENERAL, see QKSymInit) the context stays allocated, and as it was, for another try.
 *
 * A decryption that does not end on a whole block gives QK_ERR_GENERAL, as does bad DES or RC2 padding. The
 * other ciphers are lenient and look at the last byte alone: SM4 accepts 0 to 16 (else
 * ERROR_INVALID_PARAMETER), SM1 and SSF33 accept 1 to 16 (else QK_ERR_CRYPT_FAILED). Since no later call can
 * change such an end, these failures wipe and free the context too. A size query tells whether a context is
 * still there.
 *
 * A handle that was freed, or never made, gives ERROR_INVALID_PARAMETER here and in QKSymUpdate. Handles are
 * numbered: a freed one comes back only after some 4 billion more, never while its number is in use. */
DWORD QKAPI QKSymFinal(HANDLE hCard, HANDLE hSymCtx, BYTE* pbOutData, DWORD* pdwOutDataLen);

QK_END_DECLS

#endif
