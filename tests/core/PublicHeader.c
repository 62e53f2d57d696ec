/* The interface as a C99 caller sees it. */
#include <qk/qk.h>

DWORD countReadersInC(void)
{
    DWORD length = 0;
    DWORD count = 0;
    return QKListReaders(0, &length, &count) == ERROR_SUCCESS ? count : 0;
}
