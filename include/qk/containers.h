/* Key containers. A token holds up to eight, each with a name of 1 to 64 characters in which case matters,
 * and with room for a key pair and a certificate for AT_KEYEXCHANGE and for AT_SIGNATURE. Changing them
 * needs the user PIN.
 *
 * The processes that use a token share an image of its containers. A call that changes them, their keys or
 * their certificates empties that image before it changes the card, and writes the new one once it has
 * succeeded: after a failure every process reads them from the card again. While a change is under way no
 * process puts what it reads from the card into the image, since the card may not stay so; after a caller
 * killed on the way, the first process that reads the card once the caller's process has gone does. */
#ifndef QK_CONTAINERS_H
#define QK_CONTAINERS_H

#include "types.h"

QK_BEGIN_DECLS

/* Parameter bits: what a container holds. */
#define QK_CON_EXCH_PAIR 0x1U
#define QK_CON_EXCH_CERT 0x2U
#define QK_CON_EXCH_RSA1024 0x10U
#define QK_CON_EXCH_RSA2048 0x20U
#define QK_CON_EXCH_SM2 0x40U
#define QK_CON_SIGN_PAIR 0x10000U
#define QK_CON_SIGN_CERT 0x20000U
#define QK_CON_SIGN_RSA1024 0x100000U
#define QK_CON_SIGN_RSA2048 0x200000U
#define QK_CON_SIGN_SM2 0x400000U

/* Delivers the names, each with its terminator and with one more behind them (at most 521 bytes; 0 without
 * containers), and their number. A null buffer asks for the length; a short one gives
 * ERROR_NOT_ENOUGH_MEMORY and leaves both outputs as they are. */
DWORD QKAPI QKListContainers(HANDLE hCard, char* pszContainersName, DWORD* pdwContainersNameLen,
                             DWORD* pdwContainerNum);

/* Delivers the number of containers. */
DWORD QKAPI QKGetContainerNum(HANDLE hCard, DWORD* pdwContainerNum);

/* Delivers the container's parameter bits. */
DWORD QKAPI QKGetContainerParam(HANDLE hCard, const char* pszContainerName, DWORD* pdwContainerParam);

/* Delivers the name, with its terminator, and the parameter bits of the container at that place in the list.
 * A null buffer asks for the length; a short one gives ERROR_NOT_ENOUGH_MEMORY and leaves it as it is. */
DWORD QKAPI QKGetContainerName(HANDLE hCard, DWORD dwContainerIndex, char* pszContainerName,
                               DWORD* pdwContainerNameLen, DWORD* pdwContainerParam);

/* Creates an empty container; QK_ERR_CONTAINER_EXISTS or QK_ERR_NO_SPACE when it cannot.
 * QK_ERR_FILE_EXISTS means that the container cache was out of date; the next call reads the card, so call
 * again. */
DWORD QKAPI QKCreateContainer(HANDLE hCard, const char* szContainerName);

/* Deletes a container with its keys and certificates. When the card refuses, as it does without the PIN, the
 * container stays. After any other failed deletion it is gone, but files of it may be left on the card until
 * its slot is used again. */
DWORD QKAPI QKDelContainer(HANDLE hCard, const char* szContainerName);

/* Deletes the key pair and the certificate of one key specification. After a failed deletion the container
 * still lists both, though part of them may be gone: call again. */
DWORD QKAPI QKDelContainerItem(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec);

QK_END_DECLS

#endif
