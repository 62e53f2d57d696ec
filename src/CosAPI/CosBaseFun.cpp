// Device information, capacity and the safe state.

#include "CosAPI/CosCommand.h"
#include "base/Conversions.h"

using namespace qk;

namespace {

/// "MN" in memory order.
constexpr DWORD kMakerCode = 0x4E4D;

constexpr struct {
    DWORD kind;
    DWORD type;
} kDeviceTypes[] = {{1, 1}, {2, 3}, {4, 9}, {8, 0x47}};

DWORD GetTotalSize(HANDLE hDev, DWORD& total)
{
    CosRoutine routine{hDev, ErrorLine::severe};
    return routine.run([&] { total = routine.send(getData(0x0D, 2)).expectSuccess().word(0) * 1024; });
}

DWORD GetFreeSize(HANDLE hDev, DWORD& free)
{
    CosRoutine routine{hDev, ErrorLine::severe};
    return routine.run([&] {
        const DWORD inTwoBytes = routine.send(getData(0x02, 2)).expectSuccess().word(0);
        free = inTwoBytes != 0xFFFF
                   ? inTwoBytes
                   : bigEndianNumber(routine.send(getData(0x02, 4)).expectSuccess().first(4));
    });
}

}  // namespace

DWORD QKAPI ZOR_GetDevInfo(HANDLE hCard, ZOR_DEVINFO* pDevInfo)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X , pDevInfo = 0x%0X", hCard, pDevInfo);
    return command.run([&] {
        requireArgument(pDevInfo);
        const CosDevContext& context = GetCosDevContext(hCard);
        for (const auto& known : kDeviceTypes) {
            if (known.kind == context.dwDevKind)
                pDevInfo->dwDevType = known.type;
        }
        pDevInfo->dwMakerCode = kMakerCode;

        check(GetTotalSize(hCard, pDevInfo->dwTotalSize));
        check(GetFreeSize(hCard, pDevInfo->dwFreeSize));

        pDevInfo->dwCosVersion = context.dwCosVersion;
        pDevInfo->dwDevFlag = context.dwDevFlag;
        pDevInfo->dwDevAttr1 = context.dwDevAttr1;
        pDevInfo->dwDevAttr2 = context.dwDevAttr2;
        copyInto(pDevInfo->byDevId, context.byDevId);
    });
}

DWORD QKAPI ZOR_GetDevSafeState(HANDLE hCard, DWORD* pdwDevSafeState)
{
    CosCommand command{hCard, ErrorLine::severe};
    command.trace("hCard = 0x%0X , pdwDevSafeState = 0x%0X", hCard, pdwDevSafeState);
    return command.run([&] {
        requireArgument(pdwDevSafeState);
        *pdwDevSafeState = 0;
        *pdwDevSafeState = command.send(getData(0x03, 2), 4).expectSuccess().word(0);
    });
}
