// Applications. A token has one, and the connection handle stands for it.

#include "api/QK_AppManage.h"

#include "api/QK_PinManage.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"
#include "core/Settings.h"

using namespace qk;

namespace {

void deleteAllContainers(HANDLE hCard)
{
    std::array<char, 1024> names{};
    DWORD length = lengthOf(names);
    DWORD count = 0;
    check(QKListContainers(hCard, names.data(), &length, &count));

    for (DWORD i = 0; i < count; ++i) {
        length = lengthOf(names);
        DWORD parameters = 0;
        check(QKGetContainerName(hCard, 0, names.data(), &length, &parameters));
        check(QKDelContainer(hCard, names.data()));
    }
}

DWORD applicationFlags(const CardFiles& files)
{
    const DWORD selection = ZOR_SelMF(files.device());
    if (selection == QK_ERR_MF_NOT_FOUND)
        return QK_HWAPP_NO_MF;
    check(selection);

    ApplicationTagFile content{};
    if (resultOf([&] { files.selectAndRead(QK_EF_HWAPP.id, content); }) != ERROR_SUCCESS)
        return 0;

    DWORD flags = 0;
    for (const ApplicationTag& tag : {kOwnApplicationTag, kOtherApplicationTag}) {
        if (std::ranges::equal(ByteView{content}.subspan(tag.offset, tag.text.size()), bytesOf(tag.text)))
            flags |= tag.flag;
    }
    return flags;
}

}  // namespace

DWORD QKAPI QKCreateApp(HANDLE hCard, const char*, const char*, DWORD, const char*, DWORD, DWORD, DWORD,
                        HANDLE*)
{
    ApiCall{}.traceHandle(hCard);
    return ERROR_SUCCESS;
}

DWORD QKAPI QKSelectApp(HANDLE hCard, const char* /*szAppName*/, HANDLE* phApp)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!phApp)
        return ERROR_INVALID_PARAMETER;
    *phApp = hCard;
    return call.finish();
}

DWORD QKAPI QKCloseApp(HANDLE /*hApp*/)
{
    return ApiCall{}.finish();
}

DWORD QKAPI QKListApp(HANDLE hCard, char* /*pszAppNames*/, DWORD* /*pdwAppNamesLen*/)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.finish();
}

DWORD QKAPI QKDeleteApp(HANDLE hCard, const char* /*szAppName*/)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        QK_InitSOPinKey(hCard);
        DWORD triesLeft = 0;
        check(QKVerifySOPin(hCard, settings::defaultPin().c_str(), &triesLeft));
        deleteAllContainers(hCard);
    });
}

DWORD QKAPI QKGetHWApp(HANDLE hCard, DWORD* pdwHWApp)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwHWApp)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        *pdwHWApp = 0;
        *pdwHWApp = applicationFlags(files);
    });
    call.traceNumber("*pdwHWApp [out] = %d , 0x%08x", *pdwHWApp);
    return call.finish();
}
