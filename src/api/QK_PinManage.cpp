// Verifying, changing and unblocking PINs, and their retry limits.

#include "api/QK_PinManage.h"

#include "api/QK_PinManage_Cache.h"
#include "api/QK_PinManage_Card.h"
#include "base/Conversions.h"
#include "core/ApiCall.h"
#include "core/Settings.h"

#include <cstring>

using namespace qk;

namespace {

using RetryLimitFile = std::array<BYTE, QK_EF_PIN_RETRY.size>;
constexpr std::size_t kUserLimitAt = 2;
constexpr std::size_t kSoLimitAt = 3;

constexpr const char* kRetryLine = "pdwRetryNum [out] = %d, 0x%08x";

const CardHandle& checkHandleAndSelectMF(HANDLE hCard)
{
    const CardHandle& card = QK_CheckHandle(hCard);
    CardFiles{card.device}.selectMF();
    return card;
}

DWORD changePin(ApiCall&& call, HANDLE hCard, BYTE reference, const char* oldPin, const char* newPin,
                DWORD* triesLeft)
{
    call.traceHandle(hCard);
    call.trace("szOldPin [in] = %s", maskedOrNull(oldPin));
    call.trace("szNewPin [in] = %s", maskedOrNull(newPin));
    if (!isValidPin(oldPin) || !isValidPin(newPin) || !triesLeft)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardHandle& card = checkHandleAndSelectMF(hCard);
        // Before the card is asked: its answer can be lost, and the caller killed, once the PIN has changed.
        if (reference == QK_PINREF_USER)
            forgetUserPin(card);
        QK_CardChangePin(card.device, reference, QK_DigitsFromSeed(oldPin), QK_DigitsFromSeed(newPin),
                         *triesLeft);

        *triesLeft = 0;
        addChangePinFlags(hCard, reference == QK_PINREF_USER ? QK_CHANGEPIN_FLAG0 : QK_CHANGEPIN_FLAG1);
    });
    call.traceNumber(kRetryLine, *triesLeft);
    return call.finish();
}

DWORD reportTriesLeft(ApiCall&& call, HANDLE hCard, BYTE reference, DWORD* triesLeft, const char* outputLine)
{
    call.traceHandle(hCard);
    if (!triesLeft)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { check(ZOR_GetPinRetryNum(checkHandleAndSelectMF(hCard).device, reference, triesLeft)); });
    call.traceNumber(outputLine, *triesLeft);
    return call.finish();
}

DWORD reportRetryLimit(ApiCall&& call, HANDLE hCard, std::size_t offset, DWORD* limit)
{
    call.traceHandle(hCard);
    if (!limit)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        RetryLimitFile content{};
        CardFiles{checkHandleAndSelectMF(hCard).device}.selectAndRead(QK_EF_PIN_RETRY.id, content);
        require(content[offset] != 0 && content[offset] <= kLargestRetryLimit, QK_ERR_DATA_CORRUPT);
        *limit = content[offset];
    });
    call.traceNumber(kRetryLine, *limit);
    return call.finish();
}

void replaceUserPin(const CardHandle& card, DWORD retryLimit, const PinValue& pin)
{
    forgetUserPin(card);
    writeKey(card.device, pinKeyHeader(QK_PINREF_USER, retryLimit), pin);
}

}  // namespace

namespace qk {

bool isValidPin(const char* pin) noexcept
{
    return !isNullOrEmpty(pin) && std::strlen(pin) <= kLongestPin;
}

KeyHeader pinKeyHeader(BYTE reference, DWORD retryLimit) noexcept
{
    constexpr BYTE kPinKind = 0x8A;
    const BYTE level = reference == QK_PINREF_SO || reference == QK_PINREF_DEFAULT_SO ? 0x03 : 0x01;
    // The limit stands in one half of the retry byte, and the tries left in the other.
    return {reference, kPinKind, level, lowByte(retryLimit * 0x11), QK_ACC_ALWAYS, QK_ACC_SO};
}

void writeRetryLimits(const CardFiles& files, DWORD soLimit, DWORD userLimit)
{
    RetryLimitFile content{};
    content[kUserLimitAt] = lowByte(userLimit);
    content[kSoLimitAt] = lowByte(soLimit);
    files.write(content);
}

void QK_WriteChangePinFlag(const CardFiles& files, DWORD flags)
{
    const BYTE content[] = {(flags & QK_CHANGEPIN_FLAG0) != 0, (flags & QK_CHANGEPIN_FLAG1) != 0};
    files.selectDF(QK_DF_KEYSTORE);
    files.selectAndWrite(QK_EF_CHANGEPIN_FLAG.id, content);
}

void addChangePinFlags(HANDLE hCard, DWORD flags)
{
    DWORD stored = 0;
    check(QKGetChangePINFlage(hCard, &stored));
    QK_WriteChangePinFlag(CardFiles{QK_CheckHandle(hCard).device}, stored | flags);
}

void QK_InitSOPinKey(HANDLE hCard)
{
    const CardFiles files{QK_CheckHandle(hCard).device};
    const PinValue defaultSoKey = QK_DigitsFromSeed(settings::defaultSoPinSeed().view());
    const PinValue defaultPin = QK_DigitsFromSeed(settings::defaultPin().view());

    DWORD triesLeft = 0;
    files.selectMF();
    QK_CardVerifyPin(files.device(), QK_PINREF_DEFAULT_SO, defaultSoKey, triesLeft);

    DWORD limit = 0;
    check(QKGetSOPinRetryNumEx(hCard, &limit));
    writeKey(files.device(), pinKeyHeader(QK_PINREF_SO, limit), defaultPin);
}

}  // namespace qk

DWORD QKAPI QKVerifyUserPin(HANDLE hCard, const char* szUserPin, DWORD* pdwRetryNum)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szUserPin [in] = %s", maskedOrNull(szUserPin));
    if (!isValidPin(szUserPin) || !pdwRetryNum)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwRetryNum [in] = %d, 0x%08x ", *pdwRetryNum);

    call.run([&] {
        const CardHandle& card = checkHandleAndSelectMF(hCard);
        QK_CardVerifyPin(card.device, QK_PINREF_USER, QK_DigitsFromSeed(szUserPin), *pdwRetryNum);
        cacheUserPin(card, szUserPin);
    });
    call.traceNumber(kRetryLine, *pdwRetryNum);
    return call.finish();
}

DWORD QKAPI QKVerifySOPin(HANDLE hCard, const char* szSOPin, DWORD* pdwRetryNum)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szSOPin [in] = %s", maskedOrNull(szSOPin));
    if (!isValidPin(szSOPin) || !pdwRetryNum)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        QK_CardVerifyPin(checkHandleAndSelectMF(hCard).device, QK_PINREF_SO, QK_DigitsFromSeed(szSOPin),
                         *pdwRetryNum);
    });
    call.traceNumber(kRetryLine, *pdwRetryNum);
    return call.finish();
}

DWORD QKAPI QKChangeUserPin(HANDLE hCard, const char* szOldPin, const char* szNewPin, DWORD* pdwRetryNum)
{
    return changePin(ApiCall{}, hCard, QK_PINREF_USER, szOldPin, szNewPin, pdwRetryNum);
}

DWORD QKAPI QKChangeSOPin(HANDLE hCard, const char* szOldPin, const char* szNewPin, DWORD* pdwRetryNum)
{
    return changePin(ApiCall{}, hCard, QK_PINREF_SO, szOldPin, szNewPin, pdwRetryNum);
}

DWORD QKAPI QKReWriteUserPin(HANDLE hCard, const char* szSOPin, const char* szNewUserPin, DWORD* pdwRetryNum)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("szSOPin [in] = %s", maskedOrNull(szSOPin));
    call.trace("szNewUserPin [in] = %s", maskedOrNull(szNewUserPin));
    if (!isValidPin(szSOPin) || !isValidPin(szNewUserPin) || !pdwRetryNum)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardHandle& card = checkHandleAndSelectMF(hCard);
        QK_CardVerifyPin(card.device, QK_PINREF_SO, QK_DigitsFromSeed(szSOPin), *pdwRetryNum);
        DWORD limit = 0;
        check(QKGetUserPinRetryNumEx(hCard, &limit));
        replaceUserPin(card, limit, QK_DigitsFromSeed(szNewUserPin));
    });
    call.traceNumber(kRetryLine, *pdwRetryNum);
    return call.finish();
}

DWORD QKAPI QKGetUserPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum)
{
    return reportTriesLeft(ApiCall{}, hCard, QK_PINREF_USER, pdwRetryNum, kRetryLine);
}

DWORD QKAPI QKGetSOPinRetryNum(HANDLE hCard, DWORD* pdwRetryNum)
{
    return reportTriesLeft(ApiCall{}, hCard, QK_PINREF_SO, pdwRetryNum, "*pdwRetryNum [out] = %d, 0x%08x");
}

DWORD QKAPI QKGetUserPinRetryNumEx(HANDLE hCard, DWORD* pdwRetryNum)
{
    return reportRetryLimit(ApiCall{}, hCard, kUserLimitAt, pdwRetryNum);
}

DWORD QKAPI QKGetSOPinRetryNumEx(HANDLE hCard, DWORD* pdwRetryNum)
{
    return reportRetryLimit(ApiCall{}, hCard, kSoLimitAt, pdwRetryNum);
}

DWORD QKAPI QKChangePINRetryNum(HANDLE hCard, DWORD dwSOPinRetry, DWORD dwUserPinRetry)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (dwSOPinRetry > kLargestRetryLimit || dwUserPinRetry > kLargestRetryLimit)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const CardFiles files{card.device};
        const PinValue defaultPin = QK_DigitsFromSeed(settings::defaultPin().view());

        DWORD triesLeft = 0;
        files.selectMF();
        check(ZOR_VerifyPin(card.device, QK_PINREF_SO, defaultPin.data(), &triesLeft));
        writeKey(card.device, pinKeyHeader(QK_PINREF_SO, dwSOPinRetry), defaultPin);
        replaceUserPin(card, dwUserPinRetry, defaultPin);
        files.selectEF(QK_EF_PIN_RETRY.id);
        writeRetryLimits(files, dwSOPinRetry, dwUserPinRetry);
    });
}

DWORD QKAPI QKGetChangePINFlage(HANDLE hCard, DWORD* pdwChangePINFlage)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwChangePINFlage)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        files.selectDF(QK_DF_KEYSTORE);
        const DWORD selection = ZOR_SelEF(files.device(), QK_EF_CHANGEPIN_FLAG.id);
        checkAccepting(QK_ERR_FILE_NOT_FOUND, selection);

        // A token from before the flags were kept counts as having had its user PIN changed.
        const bool isNew = selection == QK_ERR_FILE_NOT_FOUND;
        if (isNew) {
            files.createEF(QK_EF_CHANGEPIN_FLAG);
            QK_WriteChangePinFlag(files, QK_CHANGEPIN_FLAG0);
        }

        BYTE content[2] = {};
        files.selectDF(QK_DF_KEYSTORE);
        files.selectAndRead(QK_EF_CHANGEPIN_FLAG.id, content);
        *pdwChangePINFlage =
            (isNew || content[0] == 1 ? QK_CHANGEPIN_FLAG0 : 0) | (content[1] == 1 ? QK_CHANGEPIN_FLAG1 : 0);
    });
    call.traceNumber("*pdwChangePINFlage [out] = %d, 0x%08x", *pdwChangePINFlage);
    return call.finish();
}
