// The device serial text and the product code.

#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"

using namespace qk;

namespace {

constexpr const char* kResultLine = "dwRet = %d, 0x%08x \n";
constexpr DWORD kLongestSerialText = 30;
constexpr DWORD kProductCodeVersion = 1;

}  // namespace

DWORD QKAPI QKWriteDSN(HANDLE hCard, const char* pszSerial, DWORD dwSerialLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("pszSerial [in] = %s", Text{pszSerial, dwSerialLen <= kLongestSerialText ? dwSerialLen : 0});
    call.traceNumber("dwSerialLen [in] = %d, 0x%08x", dwSerialLen);
    if (!pszSerial || dwSerialLen == 0 || dwSerialLen > kLongestSerialText)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        check(ZOR_WriteDSN(QK_CheckHandle(hCard).device, bytesOf({pszSerial, dwSerialLen}).data(),
                           dwSerialLen));
    });
    return call.finish(kResultLine);
}

DWORD QKAPI QKReadDSN(HANDLE hCard, BYTE* pbSerial, DWORD* pdwSerialLen)
{
    if (!pdwSerialLen)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("*pdwSerialLen [in] = %d, 0x%08x", *pdwSerialLen);

    call.run([&] {
        std::array<BYTE, 64> text{};
        DWORD length = lengthOf(text);
        check(ZOR_ReadDSN(QK_CheckHandle(hCard).device, text.data(), &length));
        OutputBuffer{pbSerial, *pdwSerialLen}.deliver(ByteView{text}.first(length));
    });
    call.traceNumber("*pdwSerialLen [out] = %d, 0x%08x", *pdwSerialLen);
    return call.finish(kResultLine);
}

DWORD QKAPI QKWritePCODE(HANDLE hCard, DWORD dwPCODE)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwPCODE = %d, 0x%08x", dwPCODE);
    call.run([&] { check(ZOR_WritePCODE(QK_CheckHandle(hCard).device, dwPCODE, kProductCodeVersion)); });
    return call.finish(kResultLine);
}

DWORD QKAPI QKReadPCODE(HANDLE hCard, DWORD* pdwPCODE)
{
    if (!pdwPCODE)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceHandle(hCard);

    DWORD version = 0;
    call.run([&] { check(ZOR_ReadPCODE(QK_CheckHandle(hCard).device, pdwPCODE, &version)); });
    call.traceNumber("pdwPCODE = %d, 0x%08x", *pdwPCODE);
    return call.finish(kResultLine);
}
