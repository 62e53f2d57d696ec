/* Digests, in software unless a function says otherwise. Data may not be empty, except in QKHashUpdateSM3. */
#ifndef QK_DIGESTS_H
#define QK_DIGESTS_H

#include "sm2.h"
#include "types.h"

QK_BEGIN_DECLS

#define QK_HASH_SHA1 1   /* 20 bytes */
#define QK_HASH_SHA256 2 /* 32 bytes */
#define QK_HASH_MD2 3    /* 16 bytes; for QKHashPadding only */
#define QK_HASH_MD5 4    /* 16 bytes */
#define QK_SSL3_SHAMD5 5 /* 36 bytes: the MD5 digest, then the SHA-1 digest */
#define QK_HASH_SM3 6    /* 32 bytes */

/* Write a digest of 20 or 16 bytes. */
DWORD QKAPI QKSHA1(const BYTE* pbData, DWORD dwDataLen, BYTE* bHash);
DWORD QKAPI QKMD5(const BYTE* pbData, DWORD dwDataLen, BYTE* bHash);

/* Delivers a SHA-1, SHA-256, MD5 or SM3 digest under the output-buffer rule. */
DWORD QKAPI QKHashData(DWORD dwAlgID, const BYTE* pbData, DWORD dwDataLen, BYTE* bHash, DWORD* pdwHashLen);

/* Makes a hash handle, for one thread at a time, for any id but QK_HASH_MD2. */
DWORD QKAPI QKHashInit(DWORD dwAlgID, HANDLE* phHash);

/* Feeds data to the handle. */
DWORD QKAPI QKHashUpdate(HANDLE hHash, const BYTE* pbData, DWORD dwDataLen);

/* Delivers the digest under the output-buffer rule. Only the call that delivers it frees the handle. */
DWORD QKAPI QKHashFinal(HANDLE hHash, BYTE* pHashData, DWORD* pdwHashLen);

/* Makes an SM3 handle, which works with either family. hCard is not used. */
DWORD QKAPI QKHashInitSM3(HANDLE hCard, HANDLE* phHash);

/* Feeds data to an SM3 handle; a handle of another algorithm gives ERROR_INVALID_PARAMETER. */
DWORD QKAPI QKHashUpdateSM3(HANDLE hHash, const BYTE* pbData, DWORD dwDataLen);

/* Writes the 32-byte digest; there is no size query, and *pdwHashLen is only written. It frees the handle
 * whatever the result, even a handle of another algorithm. */
DWORD QKAPI QKHashFinalSM3(HANDLE hHash, BYTE* pHashData, DWORD* pdwHashLen);

/* Delivers the SM2 Z value of a public key and a user ID, 32 bytes, under the output-buffer rule. The ID has
 * 1 to 512 bytes; a longer one gives ERROR_NOT_ENOUGH_MEMORY. */
DWORD QKAPI QKGetZ(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbData, DWORD dwIDLen,
                   BYTE* pbZData, DWORD* pdwZDataLen);

/* Has the token compute the 32-byte SM3 digest; *pdwHashLen is only written. */
DWORD QKAPI QKHashDataSM3(HANDLE hCard, const BYTE* pbData, DWORD dwDataLen, BYTE* bHash, DWORD* pdwHashLen);

QK_END_DECLS

#endif
