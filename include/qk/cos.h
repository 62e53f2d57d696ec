/* The card commands. Each turns one operation into its APDUs and the status word into a result code.
 *
 * Here hCard is the transport's device handle, not a connection handle: with a handle of QKConnectDev, pass
 * *(HANDLE*)hCard. The commands take no lock and know nothing of the library's caches. Ids, modes and
 * references are cut to the bytes of their field. A status word that a command does not expect, and a reply
 * that is too short, give QK_ERR_CARD_RESPONSE. The output-buffer rule does not apply: no buffer may be
 * null, and each comment says how much room it needs. */
#ifndef QK_COS_H
#define QK_COS_H

#include "types.h"

QK_BEGIN_DECLS

/* ---- File system ---- */

/* An access word holds two conditions: the high byte to read or use, the low byte to write or change. */
#define QK_ACC_ALWAYS 0x0F
#define QK_ACC_USER 0x1F
#define QK_ACC_SO 0x3F

#define QK_MF_RIGHT_DEFAULT 0x3838

#define QK_EFTYPE_BINARY 0
#define QK_EFTYPE_KEYFILE 9
#define QK_EFTYPE_PUBKEY 10
#define QK_EFTYPE_PRIKEY 11
#define QK_EFTYPE_SM2_PRIKEY 16

/* Creates the master file with an access word. pbyCtrlCode is not used. */
DWORD QKAPI ZOR_CreateMF(HANDLE hCard, const BYTE* pbyCtrlCode, DWORD dwMFRight);

/* Selects the master file; QK_ERR_MF_NOT_FOUND on a blank token. */
DWORD QKAPI ZOR_SelMF(HANDLE hCard);

/* Selects and activates the master file, from when on the card enforces its rights. */
DWORD QKAPI ZOR_ActiveMF(HANDLE hCard);

/* Deletes the master file, and with it the whole file system. */
DWORD QKAPI ZOR_DelMF(HANDLE hCard);

/* Creates a DF, which becomes current. Its name has 5 to 10 bytes; null gives it a default name. */
DWORD QKAPI ZOR_CreateDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen,
                         DWORD dwDFRight);

/* Select or delete a DF by its name (5 to 10 bytes) or, with a null name, by its id. ZOR_DelDF reports any
 * failure of the transport as QK_ERR_DELDF_TRANSPORT. */
DWORD QKAPI ZOR_SelDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen);
DWORD QKAPI ZOR_DelDF(HANDLE hCard, DWORD dwDFID, const BYTE* pbyDFName, DWORD dwDFNameLen);

/* Creates an EF of 1 to 0xFFFF bytes in the current DF; it becomes the current EF. */
DWORD QKAPI ZOR_CreateEF(HANDLE hCard, DWORD dwEFID, DWORD dwEFType, DWORD dwEFRight, DWORD dwEFLen);

/* Select or delete an EF of the current DF. */
DWORD QKAPI ZOR_SelEF(HANDLE hCard, DWORD dwEFID);
DWORD QKAPI ZOR_DelEF(HANDLE hCard, DWORD dwEFID);

/* Reads from the current EF, not beyond offset 0xFFFF (a length of 0 sends nothing, at any offset).
 * *pdwReadLen counts the bytes that came, which can be fewer than asked even with result 0: compare it. */
DWORD QKAPI ZOR_ReadEF(HANDLE hCard, DWORD dwPos, DWORD dwDataLen, BYTE* pbyData, DWORD* pdwReadLen);

/* Writes *pdwDataLen bytes to the current EF, not beyond offset 0xFFFF (a length of 0 sends nothing, at any
 * offset). After a failure the chunks before it stay written. */
DWORD QKAPI ZOR_WriteEF(HANDLE hCard, DWORD dwPos, const BYTE* pbyData, const DWORD* pdwDataLen);

/* Selects an EF and delivers its size. */
DWORD QKAPI ZOR_GetEFSize(HANDLE hCard, DWORD dwEFID, DWORD* pdwFileSize);

/* ---- Device ---- */

typedef struct ZOR_DEVINFO {
    DWORD dwDevType;    /* 1, 3, 9 or 0x47 for device kind 1, 2, 4 or 8; not written for another kind */
    DWORD dwMakerCode;  /* "MN" in memory order */
    DWORD dwTotalSize;  /* bytes */
    DWORD dwFreeSize;   /* bytes */
    DWORD dwCosVersion; /* this and the rest: as in CosDevContext */
    DWORD dwDevFlag;
    DWORD dwDevAttr1;
    DWORD dwDevAttr2;
    BYTE byDevId[8];
} ZOR_DEVINFO;

/* Fills the record from the card and the device context. */
DWORD QKAPI ZOR_GetDevInfo(HANDLE hCard, ZOR_DEVINFO* pDevInfo);

/* Delivers the card's safe state, which reflects the PIN that has been presented. */
DWORD QKAPI ZOR_GetDevSafeState(HANDLE hCard, DWORD* pdwDevSafeState);

/* Reads the data of reserved section 0, 1 or 2. *pdwDataLen is the buffer's size on entry, at least the
 * section's 64, 64 or 192 bytes (else QK_ERR_SECTION_BUFFER, but ERROR_INVALID_PARAMETER for 0), and the
 * data's length on return. */
DWORD QKAPI ZOR_ReadReservedSection(HANDLE hCard, DWORD dwSectionID, BYTE* pbyData, DWORD* pdwDataLen);

/* Replaces a whole reserved section with up to its size less 2 bytes. Section 0 is also the home of the
 * device serial text and the product code. */
DWORD QKAPI ZOR_WriteReservedSection(HANDLE hCard, DWORD dwSectionID, const BYTE* pbyData, DWORD dwDataLen,
                                     DWORD bRepeatWrite);

/* Reads the device serial text into 64 bytes; *pdwBUfLen is only written. ERROR_INVALID_DRIVE on a card
 * without reserved sections, ERROR_INVALID_DATA for any other refusal or a damaged section. */
DWORD QKAPI ZOR_ReadDSN(HANDLE hCard, BYTE* pbyDSN, DWORD* pdwBUfLen);

/* Writes a device serial text of 1 to 57 bytes; QK_ERR_NOT_SUPPORTED without reserved sections. */
DWORD QKAPI ZOR_WriteDSN(HANDLE hCard, const BYTE* pbyDSN, DWORD dwBUfLen);

/* Read or write the product code and its version byte. A card without reserved sections keeps them in an EF
 * under the master file. */
DWORD QKAPI ZOR_ReadPCODE(HANDLE hCard, DWORD* pdwPCODE, DWORD* pdwVersion);
DWORD QKAPI ZOR_WritePCODE(HANDLE hCard, DWORD dwPCODE, DWORD dwVersion);

/* Unblocks the user PIN with an unlock code of at most 255 bytes. */
DWORD QKAPI ZOR_UnLockUserDev(HANDLE hCard, const BYTE* pbyUnlockCode, DWORD dwUnLockCodeLen);

/* Reads the token's clock. The day of the week and the milliseconds are not written. */
DWORD QKAPI ZOR_GetTimepiece(HANDLE hCard, SYSTEMTIME* pSystime);

/* ---- PINs. A PIN is its 6-byte value here, not its text. ---- */

#define QK_PINREF_USER 0x2A
#define QK_PINREF_SO 0x6D
#define QK_PINREF_DEFAULT_SO 0x6E
#define QK_KEYID_BUILTIN2 0x3D
#define QK_KEYID_DEVAUTH 0xE3

/* Delivers the mode in which the card wants PINs presented; 2 and 3 mean enciphered. */
DWORD QKAPI ZOR_GetVerifyPinMode(HANDLE hCard, DWORD* pdwVerifyPinMode);

/* Present or change a PIN. *pdwRetryNum receives the tries left with QK_ERR_PIN_INCORRECT, 0 with
 * QK_ERR_PIN_LOCKED, and nothing otherwise. */
DWORD QKAPI ZOR_VerifyPin(HANDLE hCard, DWORD dwPinID, const BYTE* byPin, DWORD* pdwRetryNum);
DWORD QKAPI ZOR_ChangePin(HANDLE hCard, DWORD dwPinID, const BYTE* byOldPin, const BYTE* byNewPin,
                          DWORD* pdwRetryNum);

/* Delivers a PIN's tries left. A failure of the transport gives QK_ERR_CARD_RESPONSE, and a reply that is
 * not one byte QK_ERR_CRYPT_FAILED. */
DWORD QKAPI ZOR_GetPinRetryNum(HANDLE hCard, DWORD dwPinID, DWORD* pdwRetryNum);

/* Placeholders: they read no argument and give QK_ERR_NOT_SUPPORTED. See pins.h for these operations. */
DWORD QKAPI ZOR_ResetUserPin(HANDLE hCard, const BYTE* bySOPin, const BYTE* byUserPin, DWORD* pdwRetryNum);
DWORD QKAPI ZOR_SetUserPinRetryNum(HANDLE hCard, DWORD dwRetryNum);
DWORD QKAPI ZOR_SetSOPinRetryNum(HANDLE hCard, DWORD dwRetryNum);
DWORD QKAPI ZOR_GetSOPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum);
DWORD QKAPI ZOR_GetUserPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum);
DWORD QKAPI ZOR_SetPinCacheFlag(HANDLE hCard, DWORD dwFlag);
DWORD QKAPI ZOR_GetPinCacheFlag(HANDLE hCard, DWORD* pdwFlag);

/* ---- Capabilities, random numbers, keys and RSA ---- */

#define QK_CAPABILITY_LIST_LEN 260

/* Writes up to six capability codes to the front of a list of QK_CAPABILITY_LIST_LEN, and leaves the rest as
 * it is. Among them: 0x10 SSF33, 0x60 SM1, 0x41 generation of 2048-bit RSA keys. */
DWORD QKAPI ZOR_GetSymSupport(HANDLE hCard, DWORD* pdwArithmetic);

/* Delivers the modulus length, 128 or 256, of an RSA key EF; QK_ERR_KEY_FILE_SIZE for another EF. */
DWORD QKAPI ZOR_GetRSAKeyModulLen(HANDLE hCard, DWORD dwEFID, DWORD* pdwKeyModulLen);

/* Delivers the EF's size: 68 for an SM2 public key, 36 for a private one. */
DWORD QKAPI ZOR_GetECCKeyModulLen(HANDLE hCard, DWORD dwEFID, DWORD* pdwKeyModulLen);

/* Fills the buffer with random bytes from the card. */
DWORD QKAPI ZOR_GenRandom(HANDLE hCard, DWORD dwRandomLen, BYTE* pbyRandom);

/* Installs a key or PIN of at most 115 bytes in the current DF's key file. The 6-byte header holds its id,
 * kind, attribute, retry byte, use condition and change condition. */
DWORD QKAPI ZOR_WriteKey(HANDLE hCard, const BYTE* byKeyHead, const BYTE* pbyKey, BYTE byKeyLen);

/* Generates a key pair into two existing EFs: mode 1 for 1024 bits, 2 for 2048. */
DWORD QKAPI ZOR_GenRSA(HANDLE hCard, DWORD dwRSAMode, DWORD dwPubKeyID, DWORD dwPriKeyID);

/* Writes a modulus of 128 or 256 bytes and an exponent of 4 bytes into an existing EF. */
DWORD QKAPI ZOR_WriteRSAPubKey(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyN, DWORD dwNLen,
                               const BYTE* pbyE, DWORD dwELen);

/* Writes the five CRT parts, all of 64 or all of 128 bytes, into an existing EF. N, E and D may not be
 * null, but are not stored. */
DWORD QKAPI ZOR_WriteRSAPriKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbyN, DWORD dwNLen,
                               const BYTE* pbyE, DWORD dwELen, const BYTE* pbyD, DWORD dwDLen,
                               const BYTE* pbyP, DWORD dwPLen, const BYTE* pbyQ, DWORD dwQLen,
                               const BYTE* pbyDP, DWORD dwDPLen, const BYTE* pbyDQ, DWORD dwDQLen,
                               const BYTE* pbyQinV, DWORD dwQinVLen);

/* Reads the modulus (128 or 256 bytes) and the 4-byte exponent; both lengths are only written. */
DWORD QKAPI ZOR_ReadRSAPubKey(HANDLE hCard, DWORD dwPubKeyID, BYTE* pbyN, DWORD* pdwNLen, BYTE* pbyE,
                              DWORD* pdwELen);

/* Raw RSA: input and output are as long as the modulus, and *pdwOutDataLen is only written. Without input,
 * ZOR_PriKeyDoRaw asks for the signature of what the display shows, and may give QK_ERR_SIGN_PENDING or
 * QK_ERR_SIGN_REJECTED. */
DWORD QKAPI ZOR_RSAPubKeyDoRaw(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyInData, DWORD dwInDataLen,
                               BYTE* pbyOutData, DWORD* pdwOutDataLen);
DWORD QKAPI ZOR_PriKeyDoRaw(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbyInData, DWORD dwInDataLen,
                            BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* ---- Display. Both take up to 1019 bytes; Lc carries the low byte of the length. ---- */

/* Sends data to be shown and signed. */
DWORD QKAPI ZOR_LCDSingDada(HANDLE hCard, const BYTE* pSingDada, DWORD dwBufLen);

/* Loads a block of display data under a mode and an identifier. */
DWORD QKAPI ZOR_LCDDownloadMatrix(HANDLE hCard, DWORD dwMatrixMode, DWORD dwDataIdentifier,
                                  const BYTE* pbyDataBuf, DWORD dwBufSize);

/* ---- SM2 and SM3 ----
 * Key ids name EFs of the current DF. A point is 04, x, y (65 bytes), a signature r, s (64 bytes), and a
 * ciphertext C1 as a point, C2, C3. An output length is the buffer's size on entry, and not 0; a longer
 * reply gives ERROR_NOT_ENOUGH_MEMORY with the needed length. dwArithmeticType is a symmetric key type. */

/* Generates a key pair into two existing EFs. */
DWORD QKAPI ZOR_GenSM2Key(HANDLE hCard, DWORD dwPubKeyID, DWORD dwPriKeyID);

/* Generates the temporary key pair of a key exchange and delivers its point; QK_ERR_TEMPKEY_BUFFER, with
 * the length unchanged, when the buffer is too short. */
DWORD QKAPI ZOR_GenSM2TempKey(HANDLE hCard, BYTE* pbyPubKeyData, DWORD* pdwPubKeyDataLen);

/* Encrypts 1 to 256 bytes; the ciphertext is 97 bytes longer. */
DWORD QKAPI ZOR_SM2Enc(HANDLE hCard, DWORD dwPubKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                       BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* Decrypts a ciphertext of at most 400 bytes. */
DWORD QKAPI ZOR_SM2Dec(HANDLE hCard, DWORD dwPrvKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                       BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* Computes the 32-byte Z value of a public key and a user ID of 1 to 251 bytes. */
DWORD QKAPI ZOR_SM2CalculateZ(HANDLE hCard, DWORD dwPubKeyId, const BYTE* pbyInData, DWORD dwInDataLen,
                              BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* A placeholder: it reads no argument and gives QK_ERR_NOT_SUPPORTED. */
DWORD QKAPI ZOR_SM2CalculateE(HANDLE hCard, const BYTE* pbyZData, DWORD dwZDataLen, const BYTE* pbyInData,
                              DWORD dwInDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* Signs the digest E. */
DWORD QKAPI ZOR_SM2Singnature(HANDLE hCard, DWORD dwPrvKeyID, const BYTE* pbyEData, DWORD dwEDataLen,
                              BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* Verifies a signature of the digest E; QK_ERR_CRYPT_FAILED when it is wrong. */
DWORD QKAPI ZOR_SM2VerifySignature(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pbyEData, DWORD dwEDataLen,
                                   const BYTE* pbySignedData, DWORD dwSignedDataLen);

/* Imports the temporary key pair; either part may be null, and each has at most 251 bytes. */
DWORD QKAPI ZOR_SM2ImportTempKey(HANDLE hCard, const BYTE* pbyPubKeyData, DWORD dwPubKeyDataLen,
                                 const BYTE* pbyPriKeyData, DWORD dwPriKeyDataLen);

/* Imports an enciphered key pair, at most 119 bytes in all, into two existing EFs. dwEncArithmeticType is
 * not used. */
DWORD QKAPI ZOR_SM2ImportEncKey(HANDLE hCard, DWORD dwEncArithmeticType, DWORD dwPubKeyID,
                                const BYTE* pbyPubKeyData, DWORD dwPubKeyDataLen, DWORD dwPriKeyID,
                                const BYTE* pbyPriKeyData, DWORD dwPriKeyDataLen);

/* Exports the SSF33 or SCB2 session key, encrypted under a point. */
DWORD QKAPI ZOR_SM2ExportEncSessionKey(HANDLE hCard, DWORD dwArithmeticType, const BYTE* pbyPubKeyData,
                                       DWORD dwPubKeyDataLen, BYTE* pbySessionKeyData,
                                       DWORD* pdwSessionKeyDataLen);

/* Imports an SSF33, SCB2 or SM4 session key from a ciphertext without its leading 04, at most 121 bytes. */
DWORD QKAPI ZOR_SM2ImportEncSessionKey(HANDLE hCard, DWORD dwArithmeticType, DWORD dwPriKeyID,
                                       const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen);

/* Completes a key exchange with the temporary key pair; the SSF33 or SCB2 session key stays on the card. */
DWORD QKAPI ZOR_SM2ExchangeKey(HANDLE hCard, DWORD dwArithmeticType, DWORD bIsSender, DWORD dwOwnPriKeyID,
                               const BYTE* pbyOwnZData, DWORD dwOwnZDataLen, const BYTE* pbyOppoPubKey,
                               DWORD dwOppoPubKeyLen, const BYTE* pbyOppoTempPubKey,
                               DWORD dwOppoTempPubKeyLen, const BYTE* pbyOppoZData, DWORD dwOppoZDataLen);

/* Feeds 1 to 503 bytes to the card's SM3. dwBlockType is 0x81 for a whole message, else 1, 2 or 3 for its
 * first, a middle or its last block. The output needs 32 bytes; *pdwOutDataLen is only written. */
DWORD QKAPI ZOR_SM3Digest(HANDLE hCard, DWORD dwBlockType, const BYTE* pbyInData, DWORD dwInDataLen,
                          BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* ---- SM1 (SCB2) ---- */

/* Encipher or decipher in ECB_MODE or CBC_MODE (with a 16-byte IV), without padding. byKeyID is 0 for the
 * session key, else a key of the current DF. The output is as long as the input; *pdwOutDataLen is only
 * written. Partial blocks give QK_ERR_ARGUMENT_RANGE, except when enciphering in CBC. */
DWORD QKAPI ZOR_SM1Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);
DWORD QKAPI ZOR_SM1Dec(HANDLE hCard, BYTE byKeyID, DWORD dwDecMode, const BYTE* byIV, const BYTE* pbyInData,
                       DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);

/* Generate or clear the session key. */
DWORD QKAPI ZOR_SM1GenKey(HANDLE hCard);
DWORD QKAPI ZOR_ClearSM1Key(HANDLE hCard);

/* Generate the key that the card keeps in its EEPROM, load it as the session key, or clear it. */
DWORD QKAPI ZOR_SM1GenKeyEEPROM(HANDLE hCard);
DWORD QKAPI ZOR_GetSM1KeyEEPROM(HANDLE hCard);
DWORD QKAPI ZOR_ClearSM1KeyEEPROM(HANDLE hCard);

/* Generates a session key and delivers it under the caller's RSA public key, of at most 255 bytes in all.
 * The output needs 128 bytes; *pdwEncKeyDataLen is only written. */
DWORD QKAPI ZOR_SM1GenKeyRSAEncExport(HANDLE hCard, const BYTE* pbyPubKeyE, DWORD dwElen,
                                      const BYTE* pbyPubKEyN, DWORD dwNlen, BYTE* pbyEncKeyData,
                                      DWORD* pdwEncKeyDataLen);

/* Delivers the session key under the RSA public key in EF dwPubID: 128 bytes, or ERROR_MORE_DATA when
 * *pdwEncKeyDataLen is less. N and E may not be null, but are not used. */
DWORD QKAPI ZOR_RSAEncExportSM1Key(HANDLE hCard, DWORD dwPubID, const BYTE* pbyPubKEyN, DWORD dwNlen,
                                   const BYTE* pbyPubKeyE, DWORD dwElen, BYTE* pbyEncKeyData,
                                   DWORD* pdwEncKeyDataLen);

/* Loads a plain session key, normally of 32 bytes. */
DWORD QKAPI ZOR_SM1ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen);

/* Loads a session key from one 128-byte RSA block, which the card deciphers with EF dwPriKeyID. */
DWORD QKAPI ZOR_SCB2ImportEncKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbySessionKeyData,
                                 DWORD dwSessionKeyDataLen);

/* Exports an RSA key pair under the SM1 key. *pdwRSAKeyData is the buffer's size on entry; when it is too
 * small the result is ERROR_MORE_DATA and it stays as it is. dwSCB2KeyID is not used. */
DWORD QKAPI ZOR_SM1ExportRSAKey(HANDLE hCard, DWORD dwSCB2KeyID, DWORD dwPubKeyID, DWORD dwPriKeyID,
                                BYTE* pbyRSAKeyData, DWORD* pdwRSAKeyData);

/* Installs what ZOR_SM1ExportRSAKey delivered into two existing EFs. */
DWORD QKAPI ZOR_SM1ImportRSAKey(HANDLE hCard, DWORD dwPubKeyID, DWORD dwPriKeyID, const BYTE* pbyRSAKeyData,
                                DWORD dwRSAKeyDataLen);

/* Placeholders: they check their pointers and give QK_ERR_NOT_SUPPORTED. */
DWORD QKAPI ZOR_SM1GenKeySM2EncExport(HANDLE hCard, const BYTE* pbyPubKey, BYTE* pbyEncKeyData,
                                      DWORD* pdwEncKeyDataLen);
DWORD QKAPI ZOR_SM2EncExportSM1Key(HANDLE hCard, const BYTE* pbyPubKey, BYTE* pbyEncKeyData,
                                   DWORD* pdwEncKeyDataLen);

/* ---- SSF33 ---- */

/* Generate or clear the session key. */
DWORD QKAPI ZOR_SSF33GenKey(HANDLE hCard);
DWORD QKAPI ZOR_ClearSSF33Key(HANDLE hCard);

/* Generates a session key and delivers it under the RSA public key in EF dwPubKeyID: 128 bytes, which
 * *pdwEncKeyDataLen must allow. E and N are not used. */
DWORD QKAPI ZOR_SSF33GenKeyEncExport(HANDLE hCard, DWORD dwPubKeyID, const BYTE* pcPubKeyE, WORD wELen,
                                     const BYTE* pcPubKEyN, WORD wNLen, BYTE* pbyEncKeyData,
                                     DWORD* pdwEncKeyDataLen);

/* Generate the key that the card keeps in its EEPROM, load it as the session key, or clear it. */
DWORD QKAPI ZOR_SSF33GenKeyEEprom(HANDLE hCard);
DWORD QKAPI ZOR_GetSSF33KeyEEprom(HANDLE hCard);
DWORD QKAPI ZOR_ClearSSF33KeyEEprom(HANDLE hCard);

/* Loads a plain session key of 16 bytes. */
DWORD QKAPI ZOR_SSF33ImportKey(HANDLE hCard, const BYTE* pbySessionKeyData, DWORD dwSessionKeyDataLen);

/* Loads a session key from an RSA block of 128 bytes, which the card deciphers with EF dwPriKeyID. */
DWORD QKAPI ZOR_SSF33ImportEncKey(HANDLE hCard, DWORD dwPriKeyID, const BYTE* pbySessionKeyData,
                                  DWORD dwSessionKeyDataLen);

/* Encipher or decipher, always in ECB: mode and IV are not used. byKeyID is 0 for the session key, else a
 * key of the current DF. The output is as long as the input; *pdwOutDataLen is only written. */
DWORD QKAPI ZOR_SSF33Enc(HANDLE hCard, BYTE byKeyID, DWORD dwEncMode, const BYTE* byIV, const BYTE* pbyInData,
                         DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);
DWORD QKAPI ZOR_SSF33Dec(HANDLE hCard, BYTE byKeyID, DWORD dwDecMode, const BYTE* dwIV, const BYTE* pbyInData,
                         DWORD dwDataLen, BYTE* pbyOutData, DWORD* pdwOutDataLen);

QK_END_DECLS

#endif
