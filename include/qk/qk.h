/* Vantorel: one flat C interface to a USB security token. Include this header; it brings in the rest.
 *
 * These rules hold for every function unless its own comment says otherwise.
 *
 * Results. A function returns 0 or a code of results.h or of the transport. A null pointer that it would
 * read or write through, and a length that does not fit, give ERROR_INVALID_PARAMETER. The caller owns
 * every buffer.
 *
 * The output-buffer rule. Where a buffer comes with a pointer to a length, that length is the buffer's size
 * on entry and the data's length on return. A null buffer asks for the length and gives 0. A buffer that is
 * too short gives ERROR_NOT_ENOUGH_MEMORY and the needed length, and nothing is copied.
 *
 * Sharing. Most calls send several commands, and a token has one current file and one set of session keys
 * for all its users. Where other threads or processes may use the token, bracket the calls with
 * QKBeginTransaction and QKEndTransaction.
 *
 * Impersonation. On Windows the log belongs to the process: a thread that impersonates a client sets its
 * token aside while the library writes to the log, and takes it up again at once. Should that fail, the
 * library ends the process with exit code ERROR_CANNOT_IMPERSONATE (1368) rather than let the thread go on
 * with the process's rights. */
#ifndef QK_QK_H
#define QK_QK_H

#include "results.h"
#include "types.h"

#include "certificates.h"
#include "ciphers.h"
#include "containers.h"
#include "cos.h"
#include "devices.h"
#include "digests.h"
#include "display.h"
#include "files.h"
#include "pins.h"
#include "rsa.h"
#include "sm2.h"
#include "token.h"
#include "transport.h"
#include "wrappers.h"

#endif
