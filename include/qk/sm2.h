/* SM2, computed by the token. Writing keys and using a container's private key need the user PIN.
 *
 * A 256-bit number is big-endian and takes 32 bytes of a 64-byte field; the other half is neither read nor
 * written. It is the last half, except where a function says that a point is left-aligned. */
#ifndef QK_SM2_H
#define QK_SM2_H

#include "types.h"

QK_BEGIN_DECLS

typedef struct mn_SM2_pub_st {
    DWORD dwSM2AlgID; /* 0x00020100; written by QKGenSM2KeyPair alone, and never read */
    DWORD dwBitLen;   /* 256; likewise */
    BYTE XCoordinate[64];
    BYTE YCoordinate[64];
} mn_SM2_pub_st;

typedef struct mn_SM2_pri_st {
    BYTE byHead[8]; /* not read */
    BYTE PrivateKey[64];
} mn_SM2_pri_st;

typedef struct mn_SM2_sign_st {
    BYTE r[64];
    BYTE s[64];
} mn_SM2_sign_st;

typedef struct mn_SM2_Pub_Crypto_st {
    BYTE XCoordinate[64]; /* C1 */
    BYTE YCoordinate[64];
    BYTE byReserved[32]; /* neither read nor written */
    BYTE Cipher[256];    /* C2, from the start of the field */
    BYTE HASH[32];       /* C3 */
    DWORD dwCipherLen;   /* the length of C2 and of the plaintext: 1 to 256, else ERROR_INVALID_PARAMETER */
} mn_SM2_Pub_Crypto_st;

/* ---- A container's keys ----
 * Unlike a new RSA key, a key that QKWriteSM2Key, QKWriteSM2PubKey or one of the imports writes leaves the
 * certificate of its key specification in place, though that certificate is of the old key: replace it with
 * QKWriteCert, or first remove it with the key pair by QKDelContainerItem. QKGenSM2KeyPair removes it. */

/* Generates the signature key pair, whatever dwReserved says, in place of the old one and its certificate,
 * and delivers its public key. */
DWORD QKAPI QKGenSM2KeyPair(HANDLE hCard, const char* szContainerName, DWORD dwReserved,
                            mn_SM2_pub_st* pmn_SM2_pub_st);

/* Signs the digest E: SM3 over the Z value of QKGetZ and the message. When the card refuses the signature
 * key, as it does when there is none, the exchange key signs instead. */
DWORD QKAPI QKSM2SignByCon(HANDLE hCard, const char* szContainerName, const BYTE* pbData, DWORD dwDataLen,
                           mn_SM2_sign_st* pSignature);

/* Decrypts, under the output-buffer rule; a size query does not reach the card. Any dwKeySpec but
 * AT_SIGNATURE means the exchange key. */
DWORD QKAPI QKSM2DecryptByCon(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec,
                              const mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st, BYTE* pbOutData,
                              DWORD* pdwOutDataLen);

/* Delivers the two coordinates of a public key; QK_ERR_KEY_NOT_FOUND when the key is not an SM2 key, or when
 * both coordinates are zero, as a failed generation or import leaves them. */
DWORD QKAPI QKExportSM2PubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec,
                              mn_SM2_pub_st* pmn_SM2_pub_st);

/* Writes a private key of 32 bytes; anything else, a null key too, gives QK_ERR_SM2_KEY_LENGTH. */
DWORD QKAPI QKWriteSM2Key(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbPriKey,
                          DWORD dwPriKeyLen);

/* Writes a public key: a byte that is ignored, x and y. The length is not read, so there must be 65 bytes.
 * Reading this key back needs the user PIN. */
DWORD QKAPI QKWriteSM2PubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbPubKey,
                             DWORD dwPubKeyLen);

/* Import an enveloped exchange key pair, under an SCB2 or an SM4 session key. pbEncSessionKey (112 bytes) is
 * that 16-byte key encrypted under the container's signature public key, without the leading 04; pbEncPriKey
 * (32 bytes) the private key enciphered under it; pbPubKey (64 bytes) x and y. The old exchange key pair is
 * deleted before the card sees the envelope. */
DWORD QKAPI QKImportSM2(HANDLE hCard, const char* szContainerName, const BYTE* pbEncSessionKey,
                        const BYTE* pbEncPriKey, const BYTE* pbPubKey);
DWORD QKAPI QKImportSM2BySM4Enc(HANDLE hCard, const char* szContainerName, const BYTE* pbEncSessionKey,
                                const BYTE* pbEncPriKey, const BYTE* pbPubKey);

/* Imports an exchange key pair from one enciphered block of 1 to 119 bytes in the card's own format. */
DWORD QKAPI QKImportSM2KeyPair(HANDLE hCard, const char* szContainerName, const BYTE* pbKeyPair,
                               DWORD dwKeyPairLen);

/* ---- The caller's keys ----
 * Each call puts the key into a temporary file on the token, which needs the user PIN, and deletes it again.
 * All users of a token share those files: hold a transaction, or a call may run with another's key.
 * QKSM2Sign and QKSM2Verify do not report a failure of that deletion; the next call of the same function
 * deletes the file first. Until then, a private key that QKSM2Sign or QKSM2Decrypt left in EF 7F3A or 7F6A of
 * DF 6F04, also when its process was killed between writing and deleting it, signs or decrypts for anyone who
 * holds the token, without a PIN. To remove it, verify the user PIN, then ZOR_SelDF and ZOR_DelEF. */

/* Signs the digest E. */
DWORD QKAPI QKSM2Sign(HANDLE hCard, const mn_SM2_pri_st* pPriKey, const BYTE* pbData, DWORD dwDataLen,
                      mn_SM2_sign_st* pSignature);

/* Verifies a signature of the digest E; QK_ERR_CRYPT_FAILED when it is wrong. */
DWORD QKAPI QKSM2Verify(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbData,
                        DWORD dwDataLen, const mn_SM2_sign_st* pSignature);

/* Encrypts 1 to 256 bytes. */
DWORD QKAPI QKSM2Encrypt(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbInData,
                         DWORD dwInDataLen, mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st);

/* Decrypts. The output-buffer rule is applied afterwards, so a size query decrypts too, and a short buffer
 * gives ERROR_MORE_DATA. */
DWORD QKAPI QKSM2Decrypt(HANDLE hCard, const mn_SM2_pri_st* pPriKey,
                         const mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st, BYTE* pbOutData,
                         DWORD* pdwOutDataLen);

/* ---- Session keys ----
 * Here every point is left-aligned: x and y stand in the first half of their fields, so a key from
 * QKExportSM2PubKey has to be moved first. dwArithmeticType is MN_SSF33_KEY or MN_SCB2_KEY. The session key
 * stays on the card. */

/* Begins a key agreement with a container that holds SM2 keys (else QK_ERR_ALG_NOT_SUPPORTED): delivers the
 * token's temporary public key, and 16 constant bytes that no function reads back. *pdwAgreementDataLen is
 * only written, and dwReserved is not read. */
DWORD QKAPI QKSM2KeyAgreementInit(HANDLE hCard, const char* szContainerName, mn_SM2_pub_st* pTempPubKey,
                                  DWORD dwReserved, BYTE* pbAgreementData, DWORD* pdwAgreementDataLen);

/* Completes it with the container's signature key pair and the peer's two public keys. dwIsSender is 1 on
 * the side that initiates. Both sides have the default user ID, "1234567812345678". The last two parameters
 * are not read. */
DWORD QKAPI QKSM2KeyAgreement(HANDLE hCard, DWORD dwArithmeticType, DWORD dwIsSender,
                              const char* szContainerName, const mn_SM2_pub_st* pOppoPubKey,
                              const mn_SM2_pub_st* pOppoTempPubKey, DWORD dwReserved1, DWORD dwReserved2);

/* Delivers the card's session key encrypted under a public key. The output-buffer rule is applied
 * afterwards. */
DWORD QKAPI QKSM2ExportSessionKey(HANDLE hCard, DWORD dwArithmeticType, const mn_SM2_pub_st* pmn_SM2_pub_st,
                                  BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Loads a session key, of MN_SM4_KEY too, that was encrypted under the container's signature public key. */
DWORD QKAPI QKSM2ImportSessionKey(HANDLE hCard, DWORD dwArithmeticType, const char* szContainerName,
                                  const BYTE* pbSessionKeyData, DWORD dwSessionKeyDataLen);

QK_END_DECLS

#endif
