// The label, the serial, the capacity and the clock.

#include "api/QK_DeviceInfo.h"

#include "CosAPI/CosBaseFun.h"
#include "CosAPI/CosExtendFun.h"
#include "CosAPI/CosRSAFun.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"

using namespace qk;

namespace {

/// The label file holds a two-byte length and the label.
constexpr std::size_t kLabelAt = 2;
constexpr std::size_t kLongestLabel = QK_EF_LABEL.size - kLabelAt;

/// The file may be shorter than format makes it, as long as the whole label is there.
Bytes readLabel(const CardFiles& files)
{
    std::array<BYTE, QK_EF_LABEL.size> content{};
    DWORD count = 0;
    files.selectMF();
    files.selectEF(QK_EF_LABEL.id);
    check(ZOR_ReadEF(files.device(), 0, lengthOf(content), content.data(), &count));
    require(count >= kLabelAt, QK_ERR_READ_FILE);

    const DWORD length = bigEndianNumber(ByteView{content}.first(kLabelAt));
    require(length <= kLongestLabel, QK_ERR_DATA_CORRUPT);
    require(liesWithin(kLabelAt, length, count), QK_ERR_READ_FILE);
    return {content.begin() + kLabelAt, content.begin() + kLabelAt + length};
}

DWORD reportSize(ApiCall&& call, HANDLE hCard, DWORD ZOR_DEVINFO::*field, DWORD* size, const char* outputLine)
{
    call.traceHandle(hCard);
    if (!size)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { *size = deviceInfoOf(QK_CheckHandle(hCard).device).*field; });
    call.traceNumber(outputLine, *size);
    return call.finish();
}

}  // namespace

bool qk::isValidLabel(const char* label) noexcept
{
    return !isNullOrEmpty(label) && std::strlen(label) <= kLongestLabel;
}

void qk::writeLabel(const CardFiles& files, std::string_view label)
{
    files.selectAndWrite(QK_EF_LABEL.id, concatenate({QK_WordToBytes(label.size()), bytesOf(label)}));
}

DWORD QKAPI QKReadLabel(HANDLE hCard, char* pszLabel, DWORD* pdwLabelLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwLabelLen)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwLabelLen [in] = %d , 0x%08x", *pdwLabelLen);

    OutputBuffer output{pszLabel, *pdwLabelLen};
    call.run([&] { output.deliver(readLabel(CardFiles{QK_CheckHandle(hCard).device})); });
    call.trace("pszLabel [out] = %s", Text{pszLabel, output.delivered().size()});
    call.traceNumber("*pdwLabelLen [out] = %d , 0x%08x", *pdwLabelLen);
    return call.finish();
}

DWORD QKAPI QKWriteLabel(HANDLE hCard, const char* szLabel)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szLabel = %s", szLabel);
    if (!szLabel)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        if (!isValidLabel(szLabel))
            call.leave(QK_ERR_LABEL);
        files.selectMF();
        writeLabel(files, szLabel);
    });
}

DWORD QKAPI QKGetSerial(HANDLE hCard, BYTE* pbSerial)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pbSerial)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        copyInto({pbSerial, sizeof(DeviceSerial)}, deviceInfoOf(QK_CheckHandle(hCard).device).byDevId);
    });
}

DWORD QKAPI QKGetTotalSize(HANDLE hCard, DWORD* pdwTotalSize)
{
    return reportSize(ApiCall{}, hCard, &ZOR_DEVINFO::dwTotalSize, pdwTotalSize,
                      "*pdwTotalSize = %d, 0x%08x");
}

DWORD QKAPI QKGetFreeSize(HANDLE hCard, DWORD* pdwFreeSize)
{
    return reportSize(ApiCall{}, hCard, &ZOR_DEVINFO::dwFreeSize, pdwFreeSize, "*pdwFreeSize = %d, 0x%08x");
}

DWORD QKAPI QKGetDeviceInfo(HANDLE hCard, QK_DEVICEINFO* pDevInfo)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pDevInfo)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        check(ZOR_GetDevInfo(card.device, &pDevInfo->devInfo));
        if (Capabilities{card.device}.has(capability::kReportedInDeviceInfo))
            pDevInfo->dwCapability = 4;
    });
}

DWORD QKAPI QKGetTimepiece(HANDLE hCard, SYSTEMTIME* pSystime)
{
    return resultOf([&] {
        SYSTEMTIME time{};
        QK_ReadTimepiece(QK_CheckHandle(hCard).device, time);
        if (pSystime)
            *pSystime = time;
    });
}
