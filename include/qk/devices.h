/* Readers, events, connections and transactions. A reader's name is also the name of its device. */
#ifndef QK_DEVICES_H
#define QK_DEVICES_H

#include "types.h"

QK_BEGIN_DECLS

/* Delivers the names of all readers, each with its terminator and with an empty name behind them, under the
 * output-buffer rule, and their number. */
DWORD QKAPI QKListReaders(char* pszReaderNames, DWORD* pdwReaderNameLen, DWORD* pdwReaderNum);

/* Blocks until a token is inserted (QK_DEVICE_INSERT) or removed (QK_DEVICE_REMOVE) and names its reader;
 * 64 bytes hold any name, and the buffer may not be null. A removal empties the token's container cache for
 * every process and this process's record of the token. A name that does not fit gives
 * ERROR_NOT_ENOUGH_MEMORY with its length, and uses the event up all the same: the next call reports the
 * next event, and a removal reported so leaves the cache and the record as they were. */
DWORD QKAPI QKWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent);

/* Pass their arguments to the transport's VXSetDevChgFunc and VXSetDevChgFuncParam, which give them their
 * meaning. The library starts no thread and registers no function of its own. */
DWORD QKAPI QKSetDevChgEvent(const char* szReaderName, void* pArg2, void* pArg3, void* pArg4, void* pArg5);
DWORD QKAPI QKSetDevChgEventParam(void* pArg1, void* pArg2, void* pArg3, void* pArg4);

/* Delivers QK_STATE_PRESENT or QK_STATE_EMPTY. */
DWORD QKAPI QKGetDevState(const char* szReaderName, DWORD* pdwState);

/* Connects to a token, formatted or not. The name has at most 63 characters.
 *
 * A process learns its readers, at most 32, at its first connection and never again: a reader that appeared
 * later gives ERROR_INVALID_FUNCTION. After that code, and when the serial cannot be read, *phCard has
 * been set all the same and must be disconnected; so set it to null before the call.
 *
 * The process asks the transport for the readers' names in 400 bytes: each name with its terminator, and an
 * empty name behind them (6 names of 63 characters fit, 7 of 60 do not). While they do not fit, every
 * connection fails with the transport's code for a short buffer, ERROR_NOT_ENOUGH_MEMORY where it follows the
 * output-buffer rule, though QKListReaders, which has room for 1024 bytes, still lists them.
 *
 * The handle points to a record whose first field is the device handle that the commands of cos.h take. */
DWORD QKAPI QKConnectDev(const char* szDevName, HANDLE* phCard);

/* Closes the connection and frees the handle, which stays valid after a failure. End a transaction first. */
DWORD QKAPI QKDisconnectDev(HANDLE hCard);

/* Waits, without limit, until no other thread or process holds a transaction on the token, and begins one.
 * Until the same thread ends it, the other threads of this process wait at their next call with any handle.
 * Transactions do not nest: beginning a second one on the handle gives ERROR_INVALID_PARAMETER. */
DWORD QKAPI QKBeginTransaction(HANDLE hCard);

/* Ends the transaction, whatever the transport answers; without one it does nothing and gives 0. */
DWORD QKAPI QKEndTransaction(HANDLE hCard);

QK_END_DECLS

#endif
