/* Certificates, in DER: on the token, in the user's personal store "MY", and from PKCS #12 files. */
#ifndef QK_CERTIFICATES_H
#define QK_CERTIFICATES_H

#include "types.h"

QK_BEGIN_DECLS

/* Delivers a container's certificate under the output-buffer rule. QK_ERR_KEY_NOT_FOUND when the container
 * has neither key pair nor certificate of that key specification. A key pair without a certificate has the
 * length 0, and an attempt to read that may give QK_ERR_FILE_NOT_FOUND; so may a certificate whose
 * replacement or removal failed. */
DWORD QKAPI QKReadCert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, BYTE* pbCert,
                       DWORD* pdwCertLen);

/* Stores 1 to 10240 bytes in place of the container's certificate. It needs the user PIN. Once the old
 * certificate is deleted, and until the new one is whole, the card's record gives it the length 0; a call
 * that fails, or is killed, on the way may leave it so, or between the deletion and that record's write with
 * the old length and no certificate (QK_ERR_FILE_NOT_FOUND for QKReadCert). A refusal of the card to delete
 * the old one keeps it as it was. Where neither deletion is answered and the card still holds the old one,
 * the record gives it the length 0 before anything is created, and a failure then leaves it so. */
DWORD QKAPI QKWriteCert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbCert,
                        DWORD dwCertLen);

/* Terminated texts, cut to 259 bytes at a character boundary; an attribute that the subject lacks is empty.
 * The dates are local, as in 2015-3-1. */
typedef struct CertInfoRecord {
    BYTE byReserved; /* not written */
    char szCountry[260];
    char szOrganisationalUnit[260];
    char szOrganisation[260];
    char szSubject[260];
    char szLocality[260];
    char szState[260];
    char szNotBefore[260];
    char szNotAfter[260];
    char szIssuer[260];
    char szEmail[260];
} CertInfoRecord;

/* Fills the record from a certificate of 1 to 8192 bytes; QK_ERR_GENERAL when it cannot be decoded. */
DWORD QKAPI QKGetCertInfo(const BYTE* pbCert, DWORD dwCertLen, CertInfoRecord* pCertInfo);

/* Delivers the DER value of the extension with a dotted object identifier, under the output-buffer rule. An
 * absent extension gives 0 and writes nothing, not even the length. A certificate that cannot be decoded
 * gives the system's error code, on Linux EBADMSG. hCard may not be null, but is not used. */
DWORD QKAPI QKGetCertExtInfo(HANDLE hCard, const BYTE* pbCert, DWORD dwCertLen, const char* szOID,
                             BYTE* pbValue, DWORD* pdwValueLen);

/* Adds a certificate of 1 to 8192 bytes to the store, pointing to a provider and a container. Its key
 * specification is AT_SIGNATURE when the key usage has the digital-signature bit, AT_KEYEXCHANGE when it has
 * not, and 0 without a key-usage extension. Every failure behind the argument checks is QK_ERR_GENERAL. */
DWORD QKAPI QKRegistCertByData(const BYTE* pbCert, DWORD dwCertLen, const char* szContainer,
                               const char* szCSPName);

/* Remove from the store every certificate of a provider, or of a provider and a container. A store that
 * cannot be read or changed gives the system's error code, on Linux an errno value. */
DWORD QKAPI QKUnRegistAllCert(const char* szCSPName);
DWORD QKAPI QKUnRegistCertByData(const char* szCSPName, const char* szContainer);

/* Registers every certificate of the token, inside the caller's transaction or one of its own. It passes
 * over a certificate that the store refuses, that cannot be read, or that has more than 3072 bytes. */
DWORD QKAPI QKRegistCertByHandle(HANDLE hCard, const char* szCSPName);

/* Connects, does the same and disconnects; but here a certificate that cannot be read, or has more than 3072
 * bytes, ends the call with that failure. The calling thread may not hold a transaction. */
DWORD QKAPI QKRegistCertByReaderName(const char* szReaderName, const char* szCSPName);

/* Imports an RSA key pair of 1024 or 2048 bits and its certificate from 1 to 8192 bytes of PKCS #12 data; any
 * other key gives 87 before anything is written. It needs the user PIN. The container is created if need be;
 * an empty name makes one named by a new UUID. The password may be null. The host keeps no copy of the key,
 * except under Wine when the user has a default key container.
 *
 * Self-signed certificates are skipped, so a file with no other gives QK_ERR_P12_KEY_EXPORT. The key usage
 * decides the key specification on the token, as in QKRegistCertByData; without one, the key's own does.
 * dwKeySpec only checks: AT_KEYEXCHANGE or AT_SIGNATURE must be the key's own, and any other value passes. */
DWORD QKAPI QKImportP12Cert(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, const BYTE* pbP12Data,
                            DWORD dwP12DataLen, const char* szP12PWD);

QK_END_DECLS

#endif
