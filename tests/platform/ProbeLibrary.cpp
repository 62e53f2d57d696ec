// A loadable library with a copy of the platform layer of its own.
#include "platform/Module.h"
#include "platform/NamedMutex.h"

#include <qk/types.h>

using namespace qk::platform;

extern "C" void QKAPI ProbeFolder(std::string* folder)
{
    *folder = QK_GetModuleDir();
}

extern "C" void QKAPI ProbeString(unsigned id, std::string* text)
{
    *text = stringResource(id);
}

extern "C" bool QKAPI ProbeMutexIsFree(const char* name)
{
    NamedMutex mutex{name, NamedMutex::Security::open};
    const bool taken = mutex.tryLockFor({});
    mutex.unlock();
    return taken;
}
