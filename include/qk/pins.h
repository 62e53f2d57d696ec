/* The user PIN and the security officer's (SO) PIN, and the PIN cache.
 *
 * A PIN has 1 to 64 characters. Where one is presented, *pdwRetryNum receives the tries left with
 * QK_ERR_PIN_INCORRECT and 0 with QK_ERR_PIN_LOCKED, and nothing with any other result: a PIN that the card
 * accepts leaves it as it was, but for the two change functions, which set it to 0 once the card has taken
 * the new PIN, also when recording the change then fails. QKGetUserPinRetryNum and QKGetSOPinRetryNum deliver
 * the tries left. */
#ifndef QK_PINS_H
#define QK_PINS_H

#include "types.h"

QK_BEGIN_DECLS

/* Presents the user PIN and, when the card accepts it, leaves it in the PIN cache. */
DWORD QKAPI QKVerifyUserPin(HANDLE hCard, const char* szUserPin, DWORD* pdwRetryNum);

/* Presents the SO PIN. */
DWORD QKAPI QKVerifySOPin(HANDLE hCard, const char* szSOPin, DWORD* pdwRetryNum);

/* Change a PIN, set *pdwRetryNum to 0 and then record the change for QKGetChangePINFlage; a failure of that
 * last step is the result although the PIN has changed. A change of the user PIN wipes the cached one before
 * it asks the card, so that neither a lost answer nor a killed caller leaves the old PIN there, and so also
 * when the card refuses the change. */
DWORD QKAPI QKChangeUserPin(HANDLE hCard, const char* szOldPin, const char* szNewPin, DWORD* pdwRetryNum);
DWORD QKAPI QKChangeSOPin(HANDLE hCard, const char* szOldPin, const char* szNewPin, DWORD* pdwRetryNum);

/* Presents the SO PIN and sets a new user PIN with all its tries, blocked or not; wipes the cached PIN. */
DWORD QKAPI QKReWriteUserPin(HANDLE hCard, const char* szSOPin, const char* szNewUserPin, DWORD* pdwRetryNum);

/* Deliver the tries left; *pdwRetryNum is written only on success. */
DWORD QKAPI QKGetUserPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum);
DWORD QKAPI QKGetSOPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum);

/* Deliver the retry limit, 1 to 15, on success only. A limit of 0 gives QK_ERR_DATA_CORRUPT. */
DWORD QKAPI QKGetUserPinRetryNumEx(HANDLE hCard, DWORD* pdwRetryNum);
DWORD QKAPI QKGetSOPinRetryNumEx(HANDLE hCard, DWORD* pdwRetryNum);

/* Sets both retry limits, 0 to 15; a limit of 0 leaves that PIN no try. The SO PIN must be the default PIN
 * of the settings, and afterwards both PINs are; the cached PIN is wiped. */
DWORD QKAPI QKChangePINRetryNum(HANDLE hCard, DWORD dwSOPinRetry, DWORD dwUserPinRetry);

#define QK_CHANGEPIN_FLAG0 0x1U     /* the user PIN has been changed since format */
#define QK_CHANGEPIN_FLAG1 0x10000U /* the SO PIN has been changed since format */

/* Delivers the QK_CHANGEPIN_ flags. A token that lacks their file gets it, with the user PIN's flag set. */
DWORD QKAPI QKGetChangePINFlage(HANDLE hCard, DWORD* pdwChangePINFlage);

/* The PIN cache holds one record a token, in memory that only the same user's logon can read, for as long
 * as a process that wrote it runs. */
typedef struct CachedPinRecord {
    char szDevName[64];   /* the name that the token was connected under */
    char szDevSerial[20]; /* the token's serial as 16 uppercase hexadecimal digits, zero-filled */
    char szDevPin[196];   /* at most 64 characters and the terminator */
} CachedPinRecord;

/* The serial of a record names its token in either case: it is stored, read and wiped in upper case, and a
 * record is delivered with the serial in upper case. A serial that is not 16 hexadecimal digits names no
 * token: writing and reading it give ERROR_INVALID_PARAMETER, and nothing is stored. */

/* Stores the record under its serial. ERROR_INVALID_FUNCTION, with the record stored, when this process has
 * not connected to that token. On Windows a section that another program left under the token's name is used
 * only where QKClearPin would wipe it; where the system cannot tell whether it may be used, the call gives
 * QK_ERR_GENERAL and stores nothing, and the next call asks again. An object of another kind under the
 * token's name, such as an event or a mutex, gives QK_ERR_GENERAL too, and nothing is stored under either
 * name. The length is not read. */
DWORD QKAPI QKWriteCachedPin(const CachedPinRecord* pRecord, DWORD dwRecordLen);

/* Fills the record, but for its last 4 bytes, for the serial that it holds on entry. The result is 0 only
 * when this process has itself cached the PIN: a record that another process wrote is delivered together
 * with QK_ERR_NOT_CACHED. A missing or wiped record, one that this logon cannot read or whose PIN a writer
 * killed in its copy left half written, and one whose name or serial fills its field without a terminator,
 * is not delivered and gives QK_ERR_NOT_CACHED too, or QK_ERR_GENERAL where the first name could not be
 * used and no section has the second. The length is not read. */
DWORD QKAPI QKReadCachedPin(CachedPinRecord* pRecord, DWORD dwRecordLen);

/* Wipes the record of the token that this process last connected to in that reader, even if it has been
 * removed since, for every process whose named objects lie where the caller's do: on Windows, in the folder
 * of its session or of its app container, so a process in another session or app container keeps its own
 * record. For a reader that it knows but never connected to, it does nothing and gives 0; any other name, and
 * any name before its first connection, gives ERROR_INVALID_FUNCTION. On Windows it writes zeros into a
 * section of either name whoever made it, but passes over one that the library never makes: an image's, a
 * file's, a based one, one only reserved, one whose first page cannot be written, or one that a link under
 * the name leads to. A section that the caller may not open for writing (access denied) is passed over too:
 * the result is 0, and a record there stays. QK_ERR_GENERAL where a section of either name cannot be opened
 * for any other reason than that none lies under the name (none, an object of another kind, or a link that
 * leads to none), cannot be mapped (a read-only first page aside), or where the system cannot tell whether
 * it is one to pass over; the next call asks again. */
DWORD QKAPI QKClearPin(const char* pszDeviceName);

/* QKClearPin for every reader that holds a token, up to the first failure, which is the result. */
DWORD QKAPI QKClearAllPin(void);

QK_END_DECLS

#endif
