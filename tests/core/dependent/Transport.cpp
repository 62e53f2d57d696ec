// A transport that cannot load without a library of its own, which it imports.
#include <qk/transport.h>

extern "C" __declspec(dllimport) DWORD QKAPI DependencyResult();

DWORD QKAPI VXListReaders(char*, DWORD*, DWORD*)
{
    return DependencyResult();
}

DWORD QKAPI VXConnectDev(const char*, HANDLE*)
{
    return DependencyResult();
}
