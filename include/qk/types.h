/* The basic types and the calling convention of the interface. */
#ifndef QK_TYPES_H
#define QK_TYPES_H

#ifdef _WIN32

#include <windows.h>

#define QKAPI __stdcall

#else

#include <stdint.h>

#define QKAPI

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef void* HANDLE;

typedef struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

#endif

#ifdef __cplusplus
#define QK_BEGIN_DECLS extern "C" {
#define QK_END_DECLS }
#else
#define QK_BEGIN_DECLS
#define QK_END_DECLS
#endif

/* Key specifications: which of a container's two key pairs and certificates is meant. */
#ifndef AT_KEYEXCHANGE
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2
#endif

/* The PIN that a right of a file or a key demands. */
#define MN_NEEDNT_PIN 0
#define MN_SO_PIN 1
#define MN_USER_PIN 2

/* Symmetric key types of the token. SCB2 is the cipher that the card commands call SM1. */
#define MN_SSF33_KEY 3 /* 16 bytes */
#define MN_SCB2_KEY 4  /* 32 bytes */
#define MN_SM4_KEY 5   /* 16 bytes; session keys only */

/* Cipher modes. */
#define ECB_MODE 1
#define CBC_MODE 2
#ifndef CRYPT_MODE_CTS
#define CRYPT_MODE_CTS 5 /* despite its name, it selects RC4 and nothing else */
#endif

/* Cipher directions. */
#define ENCRYPT_MODE 1
#define DECRYPT_MODE 2

/* Device events. */
#define QK_DEVICE_INSERT 1
#define QK_DEVICE_REMOVE 2

/* Reader states. */
#define QK_STATE_EMPTY 0x10
#define QK_STATE_PRESENT 0x20

#endif
