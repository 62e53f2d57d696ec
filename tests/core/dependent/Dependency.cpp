// What the dependent transport imports.
#include <qk/types.h>

extern "C" DWORD QKAPI DependencyResult()
{
    return 0;
}
