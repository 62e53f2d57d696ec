#include "api/rsa/CallerInC.h"

DWORD importInC(HANDLE hCard, const char* container, DWORD keySpec, const mncsp_rsa_st* key)
{
    return QKImportRSAEx(hCard, container, keySpec, *key);
}

DWORD encryptInC(const mncsp_rsa_st* key, DWORD padMode, const BYTE* input, DWORD inputLength, BYTE* output,
                 DWORD* outputLength)
{
    return QKRSAEncryptSoft(key->mn_RSA_pub_st, padMode, input, inputLength, output, outputLength);
}

DWORD decryptInC(const mncsp_rsa_st* key, DWORD padMode, const BYTE* input, DWORD inputLength, BYTE* output,
                 DWORD* outputLength)
{
    return QKRSADecryptSoft(key->mn_RSA_pri_st, padMode, input, inputLength, output, outputLength);
}

DWORD signInC(const mncsp_rsa_st* key, DWORD padMode, const BYTE* input, DWORD inputLength, BYTE* output,
              DWORD* outputLength)
{
    return QKRSASignSoft(key->mn_RSA_pri_st, padMode, input, inputLength, output, outputLength);
}

DWORD verifyInC(const mncsp_rsa_st* key, DWORD padMode, const BYTE* input, DWORD inputLength, BYTE* output,
                DWORD* outputLength)
{
    return QKRSAVerifySoft(key->mn_RSA_pub_st, padMode, input, inputLength, output, outputLength);
}
