// Random numbers, and the software ciphers that take one call.

#include "api/QK_Encrypt_Evp.h"
#include "base/Des.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"
#include "softcrypto/SM4.h"

using namespace qk;

namespace {

const EVP_CIPHER* desCbcFor(DWORD keyLength)
{
    switch (keyLength) {
    case 8:
        return EVP_des_cbc();
    case 16:
        return EVP_des_ede_cbc();
    case 24:
        return EVP_des_ede3_cbc();
    default:
        throw InvalidArgument{};
    }
}

void traceSm4Key(const ApiCall& call, const BYTE* key, DWORD length)
{
    call.trace("pbKey = 0x%08x", key);
    call.trace("dwKeyLen = 0x%08x", length);
}

/// Traces the data arguments of the two SM4 functions, and says whether they are good.
bool traceSm4Data(const ApiCall& call, const BYTE* input, DWORD length, DWORD direction, const BYTE* output,
                  const DWORD* outputLength)
{
    call.trace("pbInData = 0x%08x", input);
    call.trace("dwInDataLen = 0x%08x", length);
    call.trace("dwMode = 0x%08x", direction);
    call.trace("pbOutData = 0x%08x", output);
    call.trace("pdwOutDataLen = 0x%08x", outputLength);
    return input && length % kSm4BlockSize == 0 && output && outputLength;
}

}  // namespace

DWORD QKAPI QKGenRandom(HANDLE hCard, DWORD dwRandomLen, BYTE* pbRandom)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwRandomLen = %d , 0x%08x ", dwRandomLen);
    if (!pbRandom)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { check(ZOR_GenRandom(QK_CheckHandle(hCard).device, dwRandomLen, pbRandom)); });
    call.trace("pbRandom [out] = %s", Masked{});
    return call.finish();
}

DWORD QKAPI QKDESEcb(const BYTE* pbKey, DWORD dwKeyLen, DWORD dwMode, const BYTE* pbInData, DWORD dwDataLen,
                     BYTE* pbOutData)
{
    if (!pbKey || !pbInData || dwDataLen == 0 || !pbOutData)
        return ERROR_INVALID_PARAMETER;
    const DWORD result = QK_DesEcb({pbInData, dwDataLen}, {pbKey, dwKeyLen}, dwMode, pbOutData);
    return result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

DWORD QKAPI QKDESCbc(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* bIV, DWORD dwMode, const BYTE* pbInData,
                     DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    ApiCall call;
    if (pbKey)
        call.trace("pbKey [in] = %s", Masked{});
    call.traceNumber("dwKeyLen [in] = %d , 0x%08x ", dwKeyLen);
    if (bIV)
        call.trace("bIV [in] = %s", Hex{bIV, kDesBlockSize});
    const bool isDirection = call.traceDirection(dwMode);
    if (!isDirection)
        call.traceNumber("dwMode [in] = %d , 0x%08x ", dwMode);
    if (pbInData)
        call.trace("pbInData [in] = %s", maskedIf(dwMode != DECRYPT_MODE, Hex{pbInData, dwInDataLen}));
    call.traceNumber("dwInDataLen [in] = %d , 0x%08x ", dwInDataLen);
    call.traceNumber("*pdwOutDataLen [in] = %d , 0x%08x ", valueAt(pdwOutDataLen));
    if (!pbKey || !bIV || !pbInData || !pdwOutDataLen || dwInDataLen == 0)
        return ERROR_INVALID_PARAMETER;

    OutputBuffer output{pbOutData, *pdwOutDataLen};
    call.run([&] {
        requireArgument(isDirection);
        EvpCipher cipher{desCbcFor(dwKeyLen), dwMode, {pbKey, dwKeyLen}, {bIV, kDesBlockSize}};
        const SecretBytes front = cipher.update({pbInData, dwInDataLen});
        const std::optional<SecretBytes> back = cipher.finish();
        require(back.has_value(), QK_ERR_GENERAL);
        output.deliver(concatenate({front, *back}));
    });
    if (pbOutData)
        call.trace("pbOutData [out] = %s", maskedIf(dwMode != ENCRYPT_MODE, Hex{output.delivered()}));
    call.traceNumber("*pdwOutDataLen [out] = %d , 0x%08x ", *pdwOutDataLen);
    return call.finish();
}

DWORD QKAPI QKSoftSM4Cbc(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* pbIV, DWORD dwIVLen,
                         const BYTE* pbInData, DWORD dwInDataLen, DWORD dwMode, BYTE* pbOutData,
                         DWORD* pdwOutDataLen)
{
    ApiCall call;
    traceSm4Key(call, pbKey, dwKeyLen);
    call.trace("pbIV = 0x%08x", pbIV);
    call.trace("dwIVLen = 0x%08x", dwIVLen);
    const bool isDataGood = traceSm4Data(call, pbInData, dwInDataLen, dwMode, pbOutData, pdwOutDataLen);

    return call.complete([&] {
        requireArgument(isDataGood && pbKey && pbIV && dwIVLen != 0 && dwIVLen % kSm4BlockSize == 0);
        const std::span<const BYTE, kSm4BlockSize> iv{pbIV, kSm4BlockSize};
        check(QK_SoftSM4CbcCrypt({pbKey, dwKeyLen}, iv, {pbInData, dwInDataLen}, dwMode, pbOutData,
                                 *pdwOutDataLen));
    });
}

DWORD QKAPI QKSoftSM4Ecb(const BYTE* pbKey, DWORD dwKeyLen, const BYTE* pbInData, DWORD dwInDataLen,
                         DWORD dwMode, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    ApiCall call;
    traceSm4Key(call, pbKey, dwKeyLen);
    const bool isDataGood = traceSm4Data(call, pbInData, dwInDataLen, dwMode, pbOutData, pdwOutDataLen);

    return call.complete([&] {
        requireArgument(isDataGood && pbKey);
        check(QK_SoftSM4EcbCrypt({pbKey, dwKeyLen}, {pbInData, dwInDataLen}, dwMode, pbOutData,
                                 *pdwOutDataLen));
    });
}
