// The three calls of a stream.

#include "api/QK_Encrypt_Contexts.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"

#include <limits>

using namespace qk;

namespace {

constexpr NamedValue kNamedAlgorithms[] = {
    {QK_ALG_DES, "QK_ALG_DES"}, {QK_ALG_3DES, "QK_ALG_3DES"}, {QK_ALG_3DES_112, "QK_ALG_3DES_112"},
    {QK_ALG_RC2, "QK_ALG_RC2"}, {QK_ALG_SM1, "QK_ALG_SM1"},   {QK_ALG_SSF33, "QK_ALG_SSF33"}};
constexpr NamedValue kModes[] = {
    {ECB_MODE, "ECB_MODE"}, {CBC_MODE, "CBC_MODE"}, {CRYPT_MODE_CTS, "CRYPT_MODE_CTS"}};

constexpr DWORD kLongestKey = 32;
constexpr DWORD kLongestIv = 64;

/// An update writes at most this much more than it is given.
constexpr DWORD kMostHeldBack = 16;

}  // namespace

DWORD QKAPI QKSymInit(HANDLE hCard, DWORD dwAlgID, const BYTE* pbKey, DWORD dwKeyBitLen, const BYTE* bIV,
                      DWORD dwIVLen, const BYTE* /*pbSalt*/, DWORD dwSaltLen, DWORD dwModeOperation,
                      DWORD dwEncrypt, HANDLE* hSymCtx)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!call.traceChoice("dwAlgID [in] = %s", dwAlgID, kNamedAlgorithms))
        call.traceNumber("dwAlgID [in] = %d , 0x%08x", dwAlgID);
    if (pbKey)
        call.trace("pbKey [in] = %s", Masked{});
    call.traceNumber("dwKeyBitLen [in] = %d , 0x%08x", dwKeyBitLen);
    if (bIV)
        call.trace("bIV [in] = %s", hexUpTo(kLongestIv, bIV, dwIVLen));
    call.traceNumber("dwIVLen [in] = %d , 0x%08x", dwIVLen);
    call.traceNumber("dwSaltLen [in] = %d , 0x%08x", dwSaltLen);
    if (!call.traceChoice("dwModeOperation = %s", dwModeOperation, kModes) ||
        !call.traceChoice("dwEncrypt = %s", dwEncrypt, kDirections) || !hCard || !pbKey || !hSymCtx)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const ByteView key{pbKey, dwKeyBitLen / 8};
        const ByteView iv{bIV, bIV ? dwIVLen : 0};
        requireArgument(key.size() <= kLongestKey && iv.size() <= kLongestIv);
        *hSymCtx = makeStreamContext(hCard, {dwAlgID, dwModeOperation, dwEncrypt, dwKeyBitLen, key, iv});
    });
    call.trace("*hSymCtx = 0x%08x", *hSymCtx);
    return call.finish();
}

DWORD QKAPI QKSymUpdate(HANDLE hCard, HANDLE hSymCtx, const BYTE* pbInData, DWORD dwInDataLen,
                        BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    QK_SYMCTX* context = findStreamContext(hSymCtx);
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("hSymCtx = 0x%08x", hSymCtx);
    if (pbInData)
        call.trace("pbInData [in] = %s",
                   maskedIf(!context || context->encrypts(), Hex{pbInData, dwInDataLen}));
    call.traceNumber("dwInDataLen [in] = %d , 0x%08x", dwInDataLen);
    if (!pbInData || !pdwOutDataLen || dwInDataLen == 0 || !hCard)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwOutDataLen [in] = %d , 0x%08x", *pdwOutDataLen);

    call.run([&] {
        requireArgument(context && dwInDataLen <= std::numeric_limits<DWORD>::max() - kMostHeldBack);
        const auto length = static_cast<DWORD>(context->updateLength(dwInDataLen));
        if (!pbOutData || *pdwOutDataLen < length) {
            *pdwOutDataLen = dwInDataLen + kMostHeldBack;
            require(!pbOutData, ERROR_NOT_ENOUGH_MEMORY);
            return;
        }
        context->update(hCard, {pbInData, dwInDataLen}, pbOutData);
        *pdwOutDataLen = length;
        call.trace("pbOutData [out] = %s", maskedIf(!context->encrypts(), Hex{pbOutData, length}));
    });
    call.traceNumber("*pdwOutDataLen [out] = %d , 0x%08x", *pdwOutDataLen);
    return call.finish();
}

DWORD QKAPI QKSymFinal(HANDLE hCard, HANDLE hSymCtx, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("hSymCtx = 0x%08x", hSymCtx);
    if (pbOutData)
        call.trace("pbOutData [in] = %s", Masked{});
    if (!pdwOutDataLen || !hCard)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwOutDataLen [in] = %d , 0x%08x", *pdwOutDataLen);

    // Whatever this call does not encrypt into the buffer may be plaintext.
    TraceArg shownOutput = Masked{};
    call.run([&] {
        QK_SYMCTX* context = findStreamContext(hSymCtx);
        requireArgument(context);
        if (!OutputBuffer{pbOutData, *pdwOutDataLen}.hasRoomFor(QK_SYMCTX::kFinalSize))
            return;
        const bool encrypts = context->encrypts();
        const DWORD result = resultOf([&] { context->finish(hCard, pbOutData, *pdwOutDataLen); });
        if (result == ERROR_SUCCESS || context->hasEnded())
            endStreamContext(hSymCtx);
        check(result);
        shownOutput = maskedIf(!encrypts, Hex{pbOutData, *pdwOutDataLen});
    });
    if (pbOutData)
        call.trace("pbOutData [out] = %s", shownOutput);
    call.traceNumber("*pdwOutDataLen [out] = %d , 0x%08x", *pdwOutDataLen);
    return call.finish();
}
