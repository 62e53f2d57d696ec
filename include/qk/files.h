/* User data files, addressed by an index from 0 to 0xFFFF. Each right of a file is MN_NEEDNT_PIN,
 * MN_USER_PIN or MN_SO_PIN. */
#ifndef QK_FILES_H
#define QK_FILES_H

#include "types.h"

QK_BEGIN_DECLS

#define QK_DELETE_RIGHT 1
#define QK_READ_RIGHT 2
#define QK_WRITE_RIGHT 3

typedef struct FileInfo {
    DWORD dwFileID; /* the file's index */
    DWORD dwDeleteRight;
    DWORD dwReadRight;
    DWORD dwWriteRight;
    DWORD dwFileSize;    /* 1 to 32765 bytes */
    DWORD dwReserved[2]; /* not read */
} FileInfo;

/* Creates a file. A token has rights records for 50 files; the next gives QK_ERR_RIGHTS_TABLE_FULL, yet
 * its file stays: it can be read and written, but QKDeleteFile cannot delete it. */
DWORD QKAPI QKCreateFile(HANDLE hCard, FileInfo fileInfo);

/* Writes at least one byte; the range must lie within the file. */
DWORD QKAPI QKWriteFile(HANDLE hCard, DWORD dwFileIndex, DWORD dwOffset, const BYTE* pbData, DWORD dwDataLen);

/* Reads *pdwReadLen bytes, at least one; the range must lie within the file. With a null buffer it reads
 * all the same, but delivers nothing.
 *
 * The process keeps up to eight files of more than 155 bytes that it has read, larger ones for longer, and
 * answers requests for more than 155 bytes from there. It keeps a file only when the file's rights record
 * gives the same read right before and after the content is read, so a read that fills the cache reads the
 * rights table twice, and a file put in another's place during the read is not kept under the other's right.
 * That cache does not see what other processes write, and outlasts the token's removal. Only a file whose
 * rights record gives its read right as MN_NEEDNT_PIN is answered without the card. Any other is answered
 * from there only while the card's security state shows the PIN that its read right named when it was read
 * (the SO PIN for a file whose rights record was missing or could not be read) and the card reads its first
 * byte to the caller; otherwise the file is read from the card again, so that without the read right the
 * result is the card's refusal, QK_ERR_READ_FILE, and nothing is delivered. */
DWORD QKAPI QKReadFile(HANDLE hCard, DWORD dwFileIndex, DWORD dwOffset, BYTE* pbData, DWORD* pdwReadLen);

/* Deletes a file; QK_ERR_DELETE_RIGHT without the PIN that its delete right names. */
DWORD QKAPI QKDeleteFile(HANDLE hCard, DWORD dwFileIndex);

/* Delivers the size that the file was created with. */
DWORD QKAPI QKGetFileSize(HANDLE hCard, DWORD dwFileIndex, DWORD* pdwFileSize);

/* Delivers the file's QK_DELETE_RIGHT, QK_READ_RIGHT or QK_WRITE_RIGHT. */
DWORD QKAPI QKGetFileRight(HANDLE hCard, DWORD dwFileIndex, DWORD dwRightType, DWORD* pdwRight);

/* Delivers 1 when the file exists, else 0. */
DWORD QKAPI QKHasFileExist(HANDLE hCard, DWORD dwFileIndex, DWORD* pdwFileState);

QK_END_DECLS

#endif
