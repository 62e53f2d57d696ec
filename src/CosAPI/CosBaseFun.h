#pragma once

#include "base/Failure.h"

#include <qk/cos.h>

namespace qk {

inline ZOR_DEVINFO deviceInfoOf(HANDLE device)
{
    ZOR_DEVINFO info{};
    check(ZOR_GetDevInfo(device, &info));
    return info;
}

inline DWORD safeStateOf(HANDLE device)
{
    DWORD state = 0;
    check(ZOR_GetDevSafeState(device, &state));
    return state;
}

}  // namespace qk
