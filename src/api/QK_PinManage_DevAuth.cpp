// Device authentication, whose cryptogram the caller computes, and the reset that ends it.

#include "CosAPI/Exchange.h"
#include "api/QK_PinManage.h"
#include "base/Transport.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"

using namespace qk;

namespace {

/// Of the key, and of the cryptogram.
constexpr std::size_t kDeviceAuthSize = 16;

void QK_SendDevAuth(HANDLE device, ByteView given, std::size_t replyCapacity)
{
    Secret<kDeviceAuthSize> cryptogram;
    copyFrontInto(cryptogram, given);
    exchange(device, Apdu{0x90, 0x82, 0x00, QK_KEYID_DEVAUTH}.data({cryptogram}), replyCapacity)
        .expectSuccess();
}

}  // namespace

DWORD QKAPI QKDevAuth(HANDLE hCard, const BYTE* pbAuthData, DWORD dwAuthLen)
{
    return resultOf([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        requireArgument(pbAuthData || dwAuthLen == 0);
        QK_SendDevAuth(card.device, {pbAuthData, dwAuthLen}, 512);
    });
}

DWORD QKAPI QKDeviceAuth(HANDLE hCard, const BYTE* pbAuthData, DWORD dwAuthLen)
{
    return resultOf([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        requireArgument(pbAuthData && dwAuthLen == kDeviceAuthSize);
        files.selectMF();
        QK_SendDevAuth(files.device(), {pbAuthData, dwAuthLen}, 0);
        addChangePinFlags(hCard, 0);
    });
}

DWORD QKAPI QKChangeDevAuth(HANDLE hCard, const BYTE* pszAuth, DWORD dwAuthLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("pszAuth [in] = %s", maskedOrNull(pszAuth));
    call.traceNumber("dwAuthLen [in] = %d, 0x%08x ", dwAuthLen);
    if (!pszAuth || dwAuthLen < kDeviceAuthSize)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        files.selectMF();
        writeKey(files.device(), kDeviceAuthKeyHeader, {pszAuth, kDeviceAuthSize});
    });
}

DWORD QKAPI QKReset(HANDLE hCard)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        std::array<BYTE, 32> answer{};
        DWORD length = lengthOf(answer);
        check(transport().VXReset(QK_CheckHandle(hCard).device, answer.data(), &length));
    });
}
