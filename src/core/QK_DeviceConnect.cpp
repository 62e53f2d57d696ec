// Readers, events, connections and transactions.

#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "base/Transport.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"
#include "core/Fun_Global_Cache.h"
#include "core/Fun_Global_Devices.h"

#include <atomic>
#include <mutex>

using namespace qk;

namespace {

constexpr NamedValue kEvents[] = {{QK_DEVICE_INSERT, "QK_DEVICE_INSERT"},
                                  {QK_DEVICE_REMOVE, "QK_DEVICE_REMOVE"}};
constexpr NamedValue kStates[] = {{QK_STATE_PRESENT, "QK_STATE_PRESENT"}, {QK_STATE_EMPTY, "QK_STATE_EMPTY"}};

std::atomic<DWORD> g_dwConnectNum{0};

/// The front of a buffer that the transport says it has filled.
std::string_view filledPart(std::span<const char> buffer, DWORD length)
{
    require(length <= buffer.size(), QK_ERR_GENERAL);
    return {buffer.data(), length};
}

/// A connection that is closed again unless it has been handed to the caller.
class NewConnection {
public:
    explicit NewConnection(const char* name) : card_{new (std::nothrow) CardHandle}
    {
        require(card_ != nullptr, ERROR_INVALID_HANDLE);
        card_->name = name;
        QK_LoadReaderList();
        check(transport().VXConnectDev(name, &card_->device));
    }

    ~NewConnection()
    {
        if (card_)
            transport().VXDisconnectDev(card_->device);
    }

    const CardHandle* operator->() const noexcept { return card_.get(); }

    CardHandle& handOut(HANDLE& handle) noexcept
    {
        handle = card_.get();
        return *card_.release();
    }

private:
    std::unique_ptr<CardHandle> card_;
};

/// Gives up the two locks that QKBeginTransaction kept.
void releaseTransactionLocks(CardHandle& card)
{
    QK_LeaveCriticalSection(card);
    connectionLock().unlock();
}

}  // namespace

DWORD QKAPI QKListReaders(char* pszReaderNames, DWORD* pdwReaderNameLen, DWORD* pdwReaderNum)
{
    if (!pdwReaderNameLen || !pdwReaderNum)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceNumber("*pdwReaderNameLen [in] = %d, 0x%08x", *pdwReaderNameLen);

    call.run([&] {
        std::array<char, kReaderListSize> list{};
        DWORD length = 0;
        check(transport().VXListReaders(list.data(), &length, pdwReaderNum));
        OutputBuffer{pszReaderNames, *pdwReaderNameLen}.deliver(bytesOf(filledPart(list, length)));
    });
    call.traceNumber("*pdwReaderNameLen [out] = %d, 0x%08x", *pdwReaderNameLen);
    call.traceNumber("*pdwReaderNum [out] = %d, 0x%08x", *pdwReaderNum);
    return call.finish();
}

DWORD QKAPI QKWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent)
{
    if (!szDevName || !pdwDevNameLen || !pdwEvent)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceNumber("*pdwDevNameLen [in] = %d, 0x%08x", *pdwDevNameLen);

    OutputBuffer output{szDevName, *pdwDevNameLen};
    call.run([&] {
        std::array<char, kLongestDeviceName + 1> buffer{};
        DWORD length = lengthOf(buffer);
        check(transport().VXWaitForDevEvent(buffer.data(), &length, pdwEvent));
        const std::string_view name = filledPart(buffer, length);
        output.deliver(bytesOf(name));

        // A reader that has no row has nothing to forget.
        if (*pdwEvent == QK_DEVICE_REMOVE) {
            resultOf([&] { QK_ClearCachedData(textIn(name)); });
            resultOf([&] { QK_ClearDevEntry(textIn(name)); });
        }
    });
    call.trace("szDevName [out] = %s", Text{szDevName, output.delivered().size()});
    call.traceNumber("*pdwDevNameLen [out] = %d, 0x%08x", *pdwDevNameLen);
    if (!call.traceChoice("*pdwEvent = %s", *pdwEvent, kEvents))
        call.traceNumber("*pdwEvent = %d , 0x%08x", *pdwEvent);
    return call.finish();
}

DWORD QKAPI QKSetDevChgEvent(const char* szReaderName, void* pArg2, void* pArg3, void* pArg4, void* pArg5)
{
    ApiCall call;
    call.trace("szReaderName = %s", szReaderName);
    return call.complete(
        [&] { check(transport().VXSetDevChgFunc(szReaderName, pArg2, pArg3, pArg4, pArg5)); });
}

DWORD QKAPI QKSetDevChgEventParam(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return ApiCall{}.complete([&] { check(transport().VXSetDevChgFuncParam(pArg1, pArg2, pArg3, pArg4)); });
}

DWORD QKAPI QKGetDevState(const char* szReaderName, DWORD* pdwState)
{
    ApiCall call;
    call.trace("szReaderName = %s", szReaderName);
    if (!pdwState)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        check(transport().VXGetDevState(szReaderName, pdwState));
        call.traceChoice("*pdwState = %s", *pdwState, kStates);
    });
}

DWORD QKAPI QKConnectDev(const char* szDevName, HANDLE* phCard)
{
    ApiCall call;
    call.trace("szDevName = %s", szDevName);
    if (!szDevName || !phCard)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        requireArgument(std::strlen(szDevName) <= kLongestDeviceName);
        NewConnection connection{szDevName};
        const DeviceMutex connectMutex{call, connection->name + "_Vantorel_Mutex_Name_5.0_1"};
        checkAccepting(QK_ERR_MF_NOT_FOUND, ZOR_SelMF(connection->device));

        CardHandle& card = connection.handOut(*phCard);
        check(transport().VXGetSerialNum(card.device, card.serial.data()));
        QK_AddCachedFlag(card.name, QK_BinToHex(card.serial));
        call.traceNumber("g_dwConnectNum = %d , 0x%08x ", ++g_dwConnectNum);
    });
    call.trace("*phCard [out] = 0x%08x", *phCard);
    return call.finish();
}

DWORD QKAPI QKDisconnectDev(HANDLE hCard)
{
    const std::scoped_lock lock{connectionLock()};
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        CardHandle& card = QK_CheckHandle(hCard);
        check(transport().VXDisconnectDev(card.device));

        // With the handle gone, nobody could end a forgotten transaction any more.
        if (card.transaction)
            releaseTransactionLocks(card);
        delete &card;
        call.traceNumber("g_dwConnectNum = %d , 0x%08x ", --g_dwConnectNum);
    });
}

DWORD QKAPI QKBeginTransaction(HANDLE hCard)
{
    std::unique_lock lock{connectionLock()};
    if (!hCard)
        return ERROR_INVALID_PARAMETER;

    ApiCall call;
    return call.complete([&] {
        CardHandle& card = QK_CheckHandle(hCard);
        requireArgument(!card.transaction);
        QK_EnterCriticalSection(card);
        call.traceHandle(hCard);

        if (const DWORD result = transport().VXBeginTransaction(card.device)) {
            QK_LeaveCriticalSection(card);
            fail(result);
        }
        lock.release();  // held until the transaction ends
    });
}

DWORD QKAPI QKEndTransaction(HANDLE hCard)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        CardHandle& card = QK_CheckHandle(hCard);
        if (!holdsTransaction(card))
            return;
        const DWORD result = transport().VXEndTransaction(card.device);
        releaseTransactionLocks(card);
        check(result);
    });
}
