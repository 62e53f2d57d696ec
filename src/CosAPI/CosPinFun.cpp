// PINs.

#include "CosAPI/CosPinFun.h"

#include "CosAPI/CosCommand.h"
#include "base/Des.h"
#include "base/PinValue.h"
#include "base/Transport.h"

namespace qk {
namespace {

/// With the alternative forms a PIN value has eight bytes, and ends in these.
constexpr BYTE kPinFiller[] = {0xFF, 0xFF};

DWORD placeholder(const Tracer& tracer)
{
    tracer.trace("上层已经实现 , 这个接口暂不实现. return ERROR dwRet = 0x%0X", QK_ERR_NOT_SUPPORTED);
    return QK_ERR_NOT_SUPPORTED;
}

Apdu verifyCommand(HANDLE device, DWORD reference, ByteView pin)
{
    constexpr BYTE kZeros[sizeof kPinFiller] = {};
    const bool isFilled = usesAlternativeForms(device);
    const SecretBytes block = concatenate({pin, isFilled ? kPinFiller : kZeros});

    DWORD mode = 0;
    check(ZOR_GetVerifyPinMode(device, &mode));
    if (!isEncipheredPinMode(mode))
        return plainVerifyCommand(reference, isFilled ? block : pin);

    std::array<BYTE, 8> serial{};
    Secret<kChallengeSize> challenge;
    check(transport().VXGetSerialNum(device, serial.data()));
    check(ZOR_GenRandom(device, lengthOf(challenge), challenge.data()));
    return encipheredVerifyCommand(reference, block, challenge, serial);
}

}  // namespace

bool QK_GetPinCipherMode(HANDLE device, DWORD& mode)
{
    constexpr DWORD kPlainMode = 1;
    const Reply reply = exchange(device, getData(0x16, 1));
    mode = reply.succeeded() ? reply.byte(0) : kPlainMode;
    require(reply.succeeded() || reply.statusWord() == status::kUnknownTag, QK_ERR_CARD_RESPONSE);
    return reply.succeeded();
}

Apdu plainVerifyCommand(DWORD reference, ByteView pin)
{
    return Apdu{0x00, 0x20, 0x00, reference}.data({pin});
}

Apdu encipheredVerifyCommand(DWORD reference, ByteView paddedPin, ByteView challenge, ByteView cardId)
{
    return Apdu{0x84, 0x20, 0x00, reference}.data({desBlock(paddedPin, concatenate({challenge, cardId}))});
}

Apdu plainChangeCommand(DWORD reference, ByteView oldPin, ByteView newPin)
{
    constexpr BYTE kSeparator[] = {0xFF};
    return Apdu{0x80, 0x5E, 0x01, reference}.data({oldPin, kSeparator, newPin});
}

void expectPinAccepted(Reply reply, DWORD& triesLeft)
{
    const bool isWrong = (reply.statusWord() & 0xFFF0) == status::kTriesLeft;
    if (isWrong || reply.statusWord() == status::kBlocked) {
        triesLeft = isWrong ? reply.statusWord() & 0x0F : 0;
        fail(triesLeft > 0 ? QK_ERR_PIN_INCORRECT : QK_ERR_PIN_LOCKED);
    }
    reply.expectSuccess();
}

}  // namespace qk

using namespace qk;

DWORD QKAPI ZOR_GetVerifyPinMode(HANDLE hCard, DWORD* pdwVerifyPinMode)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , pdwVerifyPinMode = 0x%0X", hCard, pdwVerifyPinMode);
    return command.run([&] {
        requireArgument(pdwVerifyPinMode);
        if (!QK_GetPinCipherMode(hCard, *pdwVerifyPinMode))
            command.traceResult(ERROR_SUCCESS);
    });
}

DWORD QKAPI ZOR_VerifyPin(HANDLE hCard, DWORD dwPinID, const BYTE* byPin, DWORD* pdwRetryNum)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPinID = 0x%0X , byPin = 0x%0X , pdwRetryNum = 0x%0X", hCard, dwPinID,
                  byPin, pdwRetryNum);
    return command.run([&] {
        requireArgument(byPin && pdwRetryNum);
        expectPinAccepted(command.send(verifyCommand(hCard, dwPinID, {byPin, kPinValueSize})), *pdwRetryNum);
    });
}

DWORD QKAPI ZOR_ChangePin(HANDLE hCard, DWORD dwPinID, const BYTE* byOldPin, const BYTE* byNewPin,
                          DWORD* pdwRetryNum)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwPinID = 0x%0X , byOldPin = 0x%0X , byNewPin = 0x%0X , pdwRetryNum = 0x%0X", hCard,
        dwPinID, byOldPin, byNewPin, valueAt(pdwRetryNum));
    return command.run([&] {
        requireArgument(byOldPin && byNewPin && pdwRetryNum);
        const ByteView oldPin{byOldPin, kPinValueSize};
        const ByteView newPin{byNewPin, kPinValueSize};
        const Apdu apdu = usesAlternativeForms(hCard)
                              ? Apdu{0x80, 0x24, 0x00, dwPinID}.data({oldPin, kPinFiller, newPin, kPinFiller})
                              : plainChangeCommand(dwPinID, oldPin, newPin);
        expectPinAccepted(command.send(apdu), *pdwRetryNum);
    });
}

DWORD QKAPI ZOR_GetPinRetryNum(HANDLE hCard, DWORD dwPinID, DWORD* pdwRetryNum)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwPinID = 0x%0X , pdwSOPinRetryNum = 0x%0X", hCard, dwPinID,
                  valueAt(pdwRetryNum));
    return command.run([&] {
        requireArgument(pdwRetryNum);
        const Apdu apdu{0x80, 0xCA, dwPinID, usesAlternativeForms(hCard) ? 0x05 : 0x00, 0x01};
        Reply reply = exchangeOr(QK_ERR_CARD_RESPONSE, hCard, apdu, 32);
        require(reply.expectSuccess().data().size() == 1, QK_ERR_CRYPT_FAILED);
        *pdwRetryNum = reply.byte(0);
        command.trace("return pdwRetryNum = 0x%0X", pdwRetryNum);
    });
}

DWORD QKAPI ZOR_ResetUserPin(HANDLE, const BYTE*, const BYTE*, DWORD*)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_SetUserPinRetryNum(HANDLE, DWORD)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_SetSOPinRetryNum(HANDLE, DWORD)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_GetSOPinRetryNum(HANDLE, DWORD*)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_GetUserPinRetryNum(HANDLE, DWORD*)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_SetPinCacheFlag(HANDLE, DWORD)
{
    return placeholder(Tracer{});
}

DWORD QKAPI ZOR_GetPinCacheFlag(HANDLE, DWORD*)
{
    return placeholder(Tracer{});
}
