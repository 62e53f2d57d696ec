/* RSA with 1024 or 2048 bits, with a container's keys and in software. Below, k is the modulus length: 128
 * or 256 bytes. Writing keys and using a private key on the token need the user PIN. */
#ifndef QK_RSA_H
#define QK_RSA_H

#include "types.h"

QK_BEGIN_DECLS

/* Padding modes. */
#define RSA_ZERO_PADDING 0 /* up to k bytes, zero-filled in front; leading zero bytes are stripped again */
#ifndef RSA_PKCS1_PADDING
#define RSA_PKCS1_PADDING 1 /* PKCS #1 version 1.5: up to k - 11 bytes */
#define RSA_NO_PADDING 3    /* exactly k bytes */
#endif

/* Key records. Numbers are big-endian and right-aligned in their fields, so a 1024-bit key uses the last
 * half of each. The exception is the public exponent: it has 4 bytes, at the start of its field. */
typedef struct mn_RSA_pub_st {
    DWORD dwbits;
    BYTE byModulus[256];
    BYTE bypublicExponent[256];
} mn_RSA_pub_st;

typedef struct mn_RSA_pri_st {
    DWORD dwbits;
    BYTE byModulus[256];
    BYTE bypublicExponent[256];
    BYTE byexponent[256];         /* d */
    BYTE byprime[2][128];         /* p, q */
    BYTE byprimeExponent[2][128]; /* d mod (p - 1), d mod (q - 1) */
    BYTE bycoefficient[128];      /* the inverse of q mod p */
} mn_RSA_pri_st;

typedef struct mncsp_rsa_st {
    struct mn_RSA_pub_st mn_RSA_pub_st;
    struct mn_RSA_pri_st mn_RSA_pri_st; /* its dwbits is 0 when the record holds a public key only */
} mncsp_rsa_st;

/* ---- A container's keys. A new key replaces the old one and its certificate. ----
 * A public key file whose modulus is all zero, as a failed generation or import leaves it, holds no key: the
 * two exports, QKRSAEncrypt and QKRSAVerify give QK_ERR_KEY_NOT_FOUND for it and deliver nothing.
 *
 * A key pair that the container's record does not show gives QK_ERR_KEY_NOT_FOUND from QKExportRSAPubKey,
 * QKRSAEncrypt and QKRSAVerify, but QK_ERR_FILE_NOT_FOUND from QKExportRSA, QKRSADecrypt and QKRSASign with
 * data, which look for the key's file alone. A pair that the record shows without its files, as a certificate
 * written into a container without that key leaves it, gives QK_ERR_FILE_NOT_FOUND from all six. The last
 * three also use a key file that the slot holds when the record does not show the pair, such as one that an
 * earlier container in the slot left: QKDelContainerItem deletes it. */

/* Generates a 1024-bit key pair on the card. */
DWORD QKAPI QKGenRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec);

/* Generates a key pair of 1024 or 2048 bits; QK_ERR_RSA2048_NOT_SUPPORTED when the card cannot. */
DWORD QKAPI QKGenRSAEx(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwRSAKeyLen);

/* Delivers the public key as a DER RSAPublicKey of PKCS #1, under the output-buffer rule. */
DWORD QKAPI QKExportRSAPubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, BYTE* pbPubKey,
                              DWORD* pdwPubKeyLen);

/* Imports a DER key of PKCS #1: dwRSAKeyType is 1 for an RSAPublicKey, 2 for an RSAPrivateKey. Bytes
 * that are no such key give QK_ERR_GENERAL. The key needs a public exponent of at most 4 bytes, and two
 * primes of k / 2 bytes each; otherwise the result is QK_ERR_CRYPT_FAILED. */
DWORD QKAPI QKImportRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwRSAKeyType,
                        const BYTE* pbData, DWORD dwDataLen);

/* Zeroes the record and fills its public half. */
DWORD QKAPI QKExportRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, mncsp_rsa_st* pKey);

/* Imports a key pair or a public key. Modulus and public exponent are taken from the public half. */
DWORD QKAPI QKImportRSAEx(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, mncsp_rsa_st key);

/* Import a DER RSAPrivateKey that is enciphered in ECB under a 16-byte session key, which the token
 * deciphers. With SSF33: a 1024-bit key in at most 1024 bytes. With SM1, whose key is filled up with 16 zero
 * bytes: either size, in at most 2048 bytes. A wrong session key gives QK_ERR_GENERAL, and a key whose
 * numbers do not fit the key records ERROR_INVALID_PARAMETER. */
DWORD QKAPI QK33ImprotRSA(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec, const BYTE* pbData,
                          DWORD dwDataLen, const BYTE* pbSessionKey);
DWORD QKAPI QKSM1ImprotRSA(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec, const BYTE* pbData,
                           DWORD dwDataLen, const BYTE* pbSessionKey);

/* ---- Operations with a container's keys ----
 * The output-buffer rule is applied after the operation, so a size query performs it, on the card too; 256
 * bytes hold any result. An input length that no key takes gives ERROR_INVALID_PARAMETER before the token is
 * asked: QKRSAEncrypt takes 1 to 256 bytes, QKRSASign 0 to 256, QKRSADecrypt and QKRSAVerify 128 or 256. A
 * length among those that does not fit the key and the mode gives QK_ERR_DATA_LENGTH, and bad padding
 * QK_ERR_CRYPT_FAILED. */

/* Encrypts in software with the public key on the token. */
DWORD QKAPI QKRSAEncrypt(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                         const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Decrypts on the card. Any dwKeySpec but AT_SIGNATURE means the exchange key. */
DWORD QKAPI QKRSADecrypt(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                         const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Signs on the card; for PKCS #1 the input is the DigestInfo of QKHashPadding. With a length of 0 (the
 * pointer may still not be null) it asks once for the signature key's signature of what the display shows:
 * see display.h. */
DWORD QKAPI QKRSASign(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                      const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Delivers the data inside a signature, in software with the public key on the token. The signature is good
 * only if that data is what the caller expects: result 0 alone does not say so. */
DWORD QKAPI QKRSAVerify(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwPadMode,
                        const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* ---- In software ---- */

/* Generates a key pair of 1024 or 2048 bits with the public exponent 65537. */
DWORD QKAPI QKGenRSASoft(mncsp_rsa_st* pKey, DWORD dwRSALen);

/* The four operations above with the caller's key, which take the same input lengths (QKRSASignSoft from 1
 * byte) and refuse the others in the same way. Each needs an output buffer of k bytes, and a size query
 * answers k. Input and output may be one buffer. QKRSADecryptSoft zeroes whatever part of its output buffer
 * the plaintext does not fill. The private operations need the modulus and the public exponent too. */
DWORD QKAPI QKRSAEncryptSoft(mn_RSA_pub_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                             BYTE* pbOutData, DWORD* pdwOutDataLen);
DWORD QKAPI QKRSADecryptSoft(mn_RSA_pri_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                             BYTE* pbOutData, DWORD* pdwOutDataLen);
DWORD QKAPI QKRSASignSoft(mn_RSA_pri_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                          BYTE* pbOutData, DWORD* pdwOutDataLen);
DWORD QKAPI QKRSAVerifySoft(mn_RSA_pub_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                            BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Adds or removes RSA_PKCS1_PADDING or RSA_NO_PADDING. dwOperation is 1 to pad for encryption, 2 to unpad a
 * recovered signature, 3 to pad for signing and 4 to unpad after decryption. The output buffer needs
 * dwModulusLen bytes, which a size query answers. Operation 2 without padding fills the whole buffer, with
 * the input at its end. */
DWORD QKAPI QKRSAPad(DWORD dwOperation, DWORD dwPadType, DWORD dwModulusLen, const BYTE* pbInData,
                     DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen);

/* Wraps a digest (hash ids 1 to 5 of digests.h) in its DER DigestInfo, under the output-buffer rule; the 36
 * bytes of QK_SSL3_SHAMD5 pass unchanged. hCard is not used. */
DWORD QKAPI QKHashPadding(HANDLE hCard, DWORD dwHashAlgID, const BYTE* pbInData, DWORD dwInDataLen,
                          BYTE* pbOutData, DWORD* pdwOutDataLen);

QK_END_DECLS

#endif
