/* The functions that take a key record by value, called from C99. */
#pragma once

#include <qk/qk.h>

QK_BEGIN_DECLS

DWORD importInC(HANDLE hCard, const char* container, DWORD keySpec, const mncsp_rsa_st* key);

/* Each passes on the half of the key that its function takes. */
typedef DWORD SoftOperation(const mncsp_rsa_st* key, DWORD padMode, const BYTE* input, DWORD inputLength,
                            BYTE* output, DWORD* outputLength);
SoftOperation encryptInC, decryptInC, signInC, verifyInC;

QK_END_DECLS
