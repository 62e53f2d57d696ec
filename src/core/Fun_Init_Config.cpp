// The functions that forward to the transport's configuration store.

#include "base/Transport.h"

using namespace qk;

namespace {

/// Reads the value's hexadecimal digits as a decimal number, up to the first letter.
DWORD hexDigitsAsDecimal(DWORD value)
{
    DWORD number = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const DWORD digit = value >> shift & 0x0F;
        if (digit > 9)
            break;
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace

DWORD QKAPI QKGetConfigValueInt(void* pArg1, DWORD* pdwValue, void* pArg3, void* pArg4)
{
    const DWORD result = transport().QKGetConfigValueInt(pArg1, pdwValue, pArg3, pArg4);
    if (pdwValue)
        *pdwValue = hexDigitsAsDecimal(*pdwValue);
    return result;
}

DWORD QKAPI QKGetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return transport().QKGetConfigValueString(pArg1, pArg2, pArg3, pArg4);
}

DWORD QKAPI QKSetConfigValueInt(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return transport().QKSetConfigValueInt(pArg1, pArg2, pArg3, pArg4);
}

DWORD QKAPI QKSetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return transport().QKSetConfigValueString(pArg1, pArg2, pArg3, pArg4);
}
