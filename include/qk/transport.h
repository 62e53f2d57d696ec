/* What a transport library exports. The transport owns the hardware: it finds readers, connects to tokens,
 * carries APDUs and keeps a configuration store. The library loads it at start-up, from its own folder or
 * else the system folder, and resolves these seventeen functions by their undecorated names.
 *
 * VXConnectDev and VXListReaders are required. A call that needs any other function that is absent gives
 * QK_ERR_NOT_SUPPORTED. Every function returns 0 or an error code of the transport's own, which the library
 * passes to its caller. All of them may be called from several threads at once. */
#ifndef QK_TRANSPORT_H
#define QK_TRANSPORT_H

#include "types.h"

QK_BEGIN_DECLS

/* What a device handle points to, from VXConnectDev to VXDisconnectDev. The transport may keep data of its
 * own behind it. */
typedef struct CosDevContext {
    DWORD dwDevKind;    /* 1, 2, 4 or 8 */
    BYTE byDevId[8];    /* the token's serial */
    DWORD dwCosVersion; /* above 0x40: extended lengths; from 0x4100: private key files of EF type 16 */
    DWORD dwDevFlag;    /* 1 selects the alternative command forms */
    DWORD dwDevAttr1;   /* passed on to callers, not interpreted */
    DWORD dwDevAttr2;   /* likewise */
    DWORD dwCurrentDF;  /* written by the library: the DF it has just created, else 0 */
} CosDevContext;

/* Writes the names of all readers, each with its terminator, and an empty name behind them; *pdwNamesLen
 * receives the size of that list. On entry it is the buffer's size, or 0 for a buffer of 1024 bytes. */
DWORD QKAPI VXListReaders(char* pszNames, DWORD* pdwNamesLen, DWORD* pdwReaderNum);

/* Connects to the token in the named reader; *phDev receives the device handle. */
DWORD QKAPI VXConnectDev(const char* szDevName, HANDLE* phDev);

/* Closes the connection. After a failure the handle stays valid. */
DWORD QKAPI VXDisconnectDev(HANDLE hDev);

/* From the first call to the second the device serves this connection alone. */
DWORD QKAPI VXBeginTransaction(HANDLE hDev);
DWORD QKAPI VXEndTransaction(HANDLE hDev);

/* Blocks until a token is inserted (QK_DEVICE_INSERT) or removed (QK_DEVICE_REMOVE) and names its reader.
 * *pdwDevNameLen is the buffer's size on entry (64) and the number of bytes written on return. */
DWORD QKAPI VXWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent);

/* Delivers QK_STATE_PRESENT or QK_STATE_EMPTY. */
DWORD QKAPI VXGetDevState(const char* szReaderName, DWORD* pdwState);

/* Resets the token. *pdwAtrLen is the buffer's size on entry (32); the library drops the answer. */
DWORD QKAPI VXReset(HANDLE hDev, BYTE* pbAtr, DWORD* pdwAtrLen);

/* Writes the 8-byte device serial. */
DWORD QKAPI VXGetSerialNum(HANDLE hDev, BYTE* pbSerial);

/* One exchange. *pdwReplyLen is the buffer's size on entry, which may be 0, and the number of data bytes on
 * return; the status word is not among them and goes to the low 16 bits of *pdwSW. */
DWORD QKAPI VXTransmit(HANDLE hDev, const BYTE* pbCommand, DWORD dwCommandLen, BYTE* pbReply,
                       DWORD* pdwReplyLen, DWORD* pdwSW);

/* Delivers the answer to reset. The library resolves it and never calls it. */
DWORD QKAPI VXGetATR(HANDLE hDev, BYTE* pbAtr, DWORD* pdwAtrLen);

/* Receive the arguments of QKSetDevChgEvent and QKSetDevChgEventParam, whose meaning is the transport's. */
DWORD QKAPI VXSetDevChgFunc(const char* szReaderName, void* pArg2, void* pArg3, void* pArg4, void* pArg5);
DWORD QKAPI VXSetDevChgFuncParam(void* pArg1, void* pArg2, void* pArg3, void* pArg4);

/* The configuration store. The library exports these four under the same names and forwards them; what the
 * arguments mean is the transport's matter.
 *
 * The library's QKGetConfigValueInt then rewrites *pdwValue, whatever the result: it reads the value's
 * hexadecimal digits as a decimal number, up to the first letter. 0x25 becomes 25, and 0x1A becomes 1. */
DWORD QKAPI QKGetConfigValueInt(void* pArg1, DWORD* pdwValue, void* pArg3, void* pArg4);
DWORD QKAPI QKGetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4);
DWORD QKAPI QKSetConfigValueInt(void* pArg1, void* pArg2, void* pArg3, void* pArg4);
DWORD QKAPI QKSetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4);

QK_END_DECLS

#endif
