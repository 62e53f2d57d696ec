// Format and erase.

#include "CosAPI/Exchange.h"
#include "api/QK_AppManage.h"
#include "api/QK_DeviceInfo.h"
#include "api/QK_FileManage_Cache.h"
#include "api/QK_PinManage.h"
#include "api/QK_PinManage_Cache.h"
#include "base/Conversions.h"
#include "base/Des.h"
#include "core/ApiCall.h"
#include "core/Fun_Global_Cache.h"
#include "core/Settings.h"

#include <mutex>

using namespace qk;

namespace {

using DeviceAuthKey = Secret<16>;
constexpr DWORD kLongestGivenAuthKey = 32;

/// What QKFormatEx2 and QKFormatEx3 set for every later format of the process.
struct FormatOptions {
    DWORD mfRight = QK_MF_RIGHT_DEFAULT;
    std::optional<DeviceAuthKey> deviceAuthKey;
};

platform::CriticalSection g_optionsLock;
FormatOptions g_options;

FormatOptions currentOptions()
{
    const std::scoped_lock lock{g_optionsLock};
    return g_options;
}

/// Everything that format takes from the settings, gathered before the card is touched.
struct FormatSecrets {
    explicit FormatSecrets(const FormatOptions& options)
        : deviceAuthKey{options.deviceAuthKey ? *options.deviceAuthKey : settings::defaultDeviceAuthKey()}
    {}

    DeviceAuthKey deviceAuthKey;
    PinValue defaultSoKey = QK_DigitsFromSeed(settings::defaultSoPinSeed().view());
    PinValue secondKey = QK_DigitsFromSeed(settings::secondSeed().view());
    Secret<12> masterKeyConstant = settings::masterKeyConstant();
};

/// Comes before the master file is deleted or created: once the card has done that, the caller can be killed
/// or its answer lost, and nothing that was cached of the token's content may outlast it.
void forgetContent(const CardHandle& card)
{
    emptyContainerCache(card);
    file_cache::dropToken(card);
    forgetUserPin(card);
}

DWORD productCodeOf(HANDLE hCard)
{
    DWORD code = 0;
    QKReadPCODE(hCard, &code);
    return code == 0 || code > 0xFFFFFFF0 ? 1 : code;
}

void QK_FormatWritePinKeys(const CardFiles& files, const QK_FORMATINFO& info, const FormatSecrets& secrets)
{
    constexpr BYTE kNever = 0xF0;
    KeyHeader secondKeyHeader = pinKeyHeader(QK_KEYID_BUILTIN2, info.dwUserPinRetry);
    secondKeyHeader.changeCondition = kNever;

    HANDLE device = files.device();
    files.createEF(QK_EF_MF_KEYS);
    writeKey(device, pinKeyHeader(QK_PINREF_SO, info.dwSOPinRetry), QK_DigitsFromSeed(info.szSOPin));
    writeKey(device, kDeviceAuthKeyHeader, secrets.deviceAuthKey);
    writeKey(device, pinKeyHeader(QK_PINREF_DEFAULT_SO, info.dwSOPinRetry), secrets.defaultSoKey);
    writeKey(device, pinKeyHeader(QK_PINREF_USER, info.dwUserPinRetry), QK_DigitsFromSeed(info.szUserPin));
    writeKey(device, secondKeyHeader, secrets.secondKey);

    files.createEF(QK_EF_PIN_RETRY);
    writeRetryLimits(files, info.dwSOPinRetry, info.dwUserPinRetry);
}

SecretBytes QK_DeriveKeyDES(ByteView masterKey, ByteView diversifier)
{
    return concatenate(
        {desBlock(diversifier, masterKey), desBlock(QK_ComplementBytes(diversifier), masterKey)});
}

/// Gives the token an id, and a key that the maker can derive again from that id and the product code.
void QK_FormatInstallDeviceKey(const CardFiles& files, ByteView random, DWORD productCode,
                               const FormatSecrets& secrets)
{
    const std::string idText = QK_BinToHex(random);
    files.createEF(QK_EF_DEVICE_ID);
    files.write(bytesOf(idText));

    const SecretBytes masterKey = concatenate(
        {QK_WordToBytes(productCode >> 16), QK_WordToBytes(productCode), secrets.masterKeyConstant});
    const SecretBytes deviceKey = QK_DeriveKeyDES(masterKey, bytesOf(idText).last(kDesBlockSize));

    // This key has one form on every device, so it does not go through ZOR_WriteKey.
    constexpr KeyHeader kHeader{0x00, 0x03, 0x00, 0x01, QK_ACC_ALWAYS, QK_ACC_ALWAYS};
    exchange(files.device(), Apdu{0x80, 0xD4, 0x00, 0x00}.data({memoryOf(kHeader), deviceKey}), 597)
        .expectSuccess();
}

void QK_FormatCreateAppDirs(const CardFiles& files)
{
    constexpr ContainerDirectory kEmptyDirectory{0, ContainerDirectory::kNoSlot, {}};
    files.createDF(QK_DF_CONTAINER, accessWord(QK_ACC_USER, QK_ACC_ALWAYS));
    files.createEF(QK_EF_CONTAINER_DIR);
    files.write(memoryOf(kEmptyDirectory));

    constexpr DWORD kTagVersion = 1;
    ApplicationTagFile tags{};
    files.selectMF();
    files.selectAndRead(QK_EF_HWAPP.id, tags);
    copyInto(tags, concatenate({bytesOf(kOwnApplicationTag.text), memoryOf(kTagVersion)}));
    files.write(tags);

    files.createDF(QK_DF_KEYSTORE, kOpenToAll);
    checkAccepting(QK_ERR_FILE_EXISTS, files.tryCreateEF(QK_EF_SYMKEYS));
}

void createRemainingFiles(const CardFiles& files)
{
    files.selectMF();
    files.createDF(QK_DF_KEYSTORE2, kOpenToAll);
    files.createEF(QK_EF_SYMKEYS2);

    files.selectMF();
    files.createEF(QK_EF_FILE_RIGHTS);
    files.write(Bytes(QK_EF_FILE_RIGHTS.size, 0xFF));
    for (const WORD id : {QK_DF_USERFILE_A, QK_DF_USERFILE_B, QK_DF_SPARE}) {
        files.createDF(id, kOpenToAll);
        files.selectMF();
    }

    files.selectDF(QK_DF_KEYSTORE);
    files.createEF(QK_EF_CHANGEPIN_FLAG);
    QK_WriteChangePinFlag(files, 0);
}

void format(HANDLE hCard, const QK_FORMATINFO& info)
{
    const CardHandle& card = QK_CheckHandle(hCard);
    const CardFiles files{card.device};
    const FormatOptions options = currentOptions();
    const FormatSecrets secrets{options};

    std::array<BYTE, 8> random{};
    check(QKGenRandom(hCard, lengthOf(random), random.data()));
    const DWORD productCode = productCodeOf(hCard);

    const Bytes controlCode(8, 0xFF);
    forgetContent(card);
    check(ZOR_CreateMF(card.device, controlCode.data(), options.mfRight));

    QK_FormatWritePinKeys(files, info, secrets);
    files.createEF(QK_EF_LABEL);
    writeLabel(files, info.szLabel);
    QK_FormatInstallDeviceKey(files, random, productCode, secrets);
    files.createEF(QK_EF_HWAPP);
    files.write(ApplicationTagFile{});
    QK_FormatCreateAppDirs(files);
    createRemainingFiles(files);
    check(ZOR_ActiveMF(card.device));
}

void traceTexts(const ApiCall& call, HANDLE hCard, const QK_FORMATINFO& info)
{
    call.traceHandle(hCard);
    call.trace("qkFormatInfo.szSOPin = %s", maskedOrNull(info.szSOPin));
    call.trace("qkFormatInfo.szUserPin = %s", maskedOrNull(info.szUserPin));
    call.trace("qkFormatInfo.szLabel = %s", info.szLabel);
}

DWORD formatWithOptions(ApiCall&& call, HANDLE hCard, const QK_FORMATINFO& info, DWORD mfRight, auto&& setKey)
{
    traceTexts(call, hCard, info);
    call.traceNumber("qkFormatInfo.dwSOPinRetry = %d, 0x%08x", info.dwSOPinRetry);
    call.traceNumber("qkFormatInfo.dwUserPinRetry = %d, 0x%08x", info.dwUserPinRetry);
    call.traceNumber("dwRight = %d, 0x%08x", mfRight);

    return call.complete([&] {
        QK_CheckHandle(hCard);
        {
            const std::scoped_lock lock{g_optionsLock};
            setKey(g_options.deviceAuthKey);
            g_options.mfRight = mfRight;
        }
        check(QKFormat(hCard, info));
    });
}

}  // namespace

DWORD QKAPI QKFormat(HANDLE hCard, QK_FORMATINFO qkFormatInfo)
{
    ApiCall call;
    traceTexts(call, hCard, qkFormatInfo);
    call.trace("qkFormatInfo.dwSOPinRetry = %d", qkFormatInfo.dwSOPinRetry);
    call.trace("qkFormatInfo.dwUserPinRetry = %d", qkFormatInfo.dwUserPinRetry);
    if (!isValidLabel(qkFormatInfo.szLabel) || !isValidPin(qkFormatInfo.szSOPin) ||
        !isValidPin(qkFormatInfo.szUserPin) || qkFormatInfo.dwSOPinRetry > kLargestRetryLimit ||
        qkFormatInfo.dwUserPinRetry > kLargestRetryLimit)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] { format(hCard, qkFormatInfo); });
}

DWORD QKAPI QKFormatEx2(HANDLE hCard, QK_FORMATINFO qkFormatInfo, DWORD dwRight)
{
    return formatWithOptions(ApiCall{}, hCard, qkFormatInfo, dwRight, [](std::optional<DeviceAuthKey>&) {});
}

DWORD QKAPI QKFormatEx3(HANDLE hCard, QK_FORMATINFO qkFormatInfo, DWORD dwRight, const BYTE* pbKey,
                        DWORD dwKeyLen)
{
    return formatWithOptions(ApiCall{}, hCard, qkFormatInfo, dwRight, [&](std::optional<DeviceAuthKey>& key) {
        requireArgument((pbKey || dwKeyLen == 0) && dwKeyLen <= kLongestGivenAuthKey);
        key.reset();
        if (dwKeyLen != 0)
            copyFrontInto(key.emplace(), {pbKey, dwKeyLen});
    });
}

DWORD QKAPI QKErase(HANDLE hCard)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        check(ZOR_SelMF(card.device));
        forgetContent(card);
        check(ZOR_DelMF(card.device));
    });
}
