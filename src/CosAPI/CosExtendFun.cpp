// The unlock command and the clock.

#include "CosAPI/CosExtendFun.h"

#include "CosAPI/CosCommand.h"

using namespace qk;

void qk::QK_ReadTimepiece(HANDLE device, SYSTEMTIME& time)
{
    std::array<BYTE, 6> digits{};
    exchange(device, Apdu{0x80, 0x34, 0x00, 0x00, digits.size()}).expectSuccess().copyTo(digits);

    const auto decimal = [&](std::size_t i) {
        return static_cast<WORD>((digits[i] >> 4) * 10 + (digits[i] & 0x0F));
    };
    time.wYear = 2000 + decimal(0);
    time.wMonth = decimal(1);
    time.wDay = decimal(2);
    time.wHour = decimal(3);
    time.wMinute = decimal(4);
    time.wSecond = decimal(5);
}

DWORD QKAPI ZOR_UnLockUserDev(HANDLE hCard, const BYTE* pbyUnlockCode, DWORD dwUnLockCodeLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , pbyUnlockCode = 0x%0X , dwUnLockCodeLen = 0x%0X", hCard, pbyUnlockCode,
                  dwUnLockCodeLen);
    return command.run([&] {
        requireArgument(pbyUnlockCode && dwUnLockCodeLen <= 255);
        command.send(Apdu{0x84, 0x24, QK_PINREF_USER, 0x02}.data({{pbyUnlockCode, dwUnLockCodeLen}}))
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_GetTimepiece(HANDLE hCard, SYSTEMTIME* pSystime)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , pSystime = 0x%0X ", hCard, pSystime);
    return command.run([&] {
        requireArgument(pSystime);
        QK_ReadTimepiece(hCard, *pSystime);
    });
}
