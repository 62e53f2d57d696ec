// The rows of devices, the token, PINs, files, containers and certificates.

#include "soundness/Tour.h"
#include "support/ReferenceCipher.h"

namespace qk::test {
namespace {

constexpr const char* kProvider = "Test provider";

// A pointer inside a record is a parameter here, and so is varied like any other.

DWORD QKAPI formatWith(HANDLE hCard, const char* label, const char* soPin, const char* userPin)
{
    return QKFormat(hCard, {label, soPin, kPinLimit, userPin, kPinLimit, 0});
}

DWORD QKAPI formatEx2With(HANDLE hCard, const char* label, const char* soPin, const char* userPin)
{
    return QKFormatEx2(hCard, {label, soPin, kPinLimit, userPin, kPinLimit, 0}, QK_MF_RIGHT_DEFAULT);
}

DWORD QKAPI formatEx3With(HANDLE hCard, const char* label, const char* soPin, const char* userPin,
                          const BYTE* key, DWORD keyLength)
{
    return QKFormatEx3(hCard, {label, soPin, kPinLimit, userPin, kPinLimit, 0}, QK_MF_RIGHT_DEFAULT, key,
                       keyLength);
}

}  // namespace

void Tour::addDevices()
{
    const auto newConnection = [this] {
        HANDLE handle = nullptr;
        QKConnectDev(readerName(), &handle);
        return handle;
    };
    const auto inserting = [] {
        takeEvents();
        simulator().reader(1).insert();
    };

    // What these six make of their arguments is the simulator's matter. It has no function whose
    // context the last could change.
    QK_ROW(QKSetConfigValueString, "section", "25", "key", unread_);
    QK_ROW(QKGetConfigValueString, "section", query(8), "key", record(DWORD{8}));
    QK_ROW(QKGetConfigValueInt, "section", 0, "key", unread_);
    QK_ROW(QKSetConfigValueInt, "section", unread_, "key", unread_);
    QK_ROW(QKSetDevChgEvent, orNull(readerName()), absent_, unread_, unread_, unread_);
    QK_ROW(QKSetDevChgEventParam, readerName()).gives(ERROR_INVALID_PARAMETER);

    QK_ROW(QKListReaders, query(200), length_);
    QK_ROW(QKWaitForDevEvent, room(64), length_).after(inserting);
    QK_ROW(QKGetDevState, readerName());
    QK_ROW(QKConnectDev, readerName(), newHandle([](HANDLE handle) { QKDisconnectDev(handle); }));
    QK_ROW(QKDisconnectDev, {newConnection, {}});
    QK_ROW(QKBeginTransaction, {connection_.make, [](HANDLE handle) { QKEndTransaction(handle); }});
    QK_ROW(QKEndTransaction, connection_);
}

void Tour::addToken()
{
    constexpr BYTE kAuthenticatedLevel = 6;
    const Argument cryptogram =
        referenceEncrypt("SM4-ECB", start_.key(sim::kMasterFile, QK_KEYID_DEVAUTH)->value, {},
                         join({start_.session.challenge, Bytes(8)}), Padding::none);
    const auto authenticating = [this] {
        alter([](sim::Card& state) { state.session.level = kAuthenticatedLevel; });
    };

    add({"QKFormat", formatWith, {connection_, kLabel, kSoPin, kUserPin}}).after(erasing_);
    add({"QKFormatEx2", formatEx2With, {connection_, kLabel, kSoPin, kUserPin}}).after(erasing_);
    add({"QKFormatEx3", formatEx3With, {connection_, kLabel, kSoPin, kUserPin, key16_, length_}})
        .after(erasing_);
    QK_ROW(QKErase, connection_).after(asOfficer_);
    QK_ROW(QKReadLabel, connection_, query(32), length_);
    QK_ROW(QKWriteLabel, connection_, "Another label");
    QK_ROW(QKGetSerial, connection_, room(8));
    QK_ROW(QKGetTotalSize, connection_);
    QK_ROW(QKGetFreeSize, connection_);
    QK_ROW(QKGetDeviceInfo, connection_);
    QK_ROW(QKWriteDSN, connection_, bytesOf("unterminated"), length_);
    QK_ROW(QKReadDSN, connection_, query(64), length_);
    QK_ROW(QKWritePCODE, connection_, 8);
    QK_ROW(QKReadPCODE, connection_);
    QK_ROW(QKDevAuth, connection_, cryptogram, length_);
    QK_ROW(QKDeviceAuth, connection_, cryptogram, length_);
    QK_ROW(QKChangeDevAuth, connection_, key16_, length_).after(authenticating);
    QK_ROW(QKReset, connection_);
    QK_ROW(QKGetTimepiece, connection_, orNull({}));
    QK_ROW(QKCreateApp, orNull(connection_), orNull("app"), orNull(kSoPin), 5, orNull(kUserPin), 5, 0, 0,
           unread_);
    QK_ROW(QKCloseApp, orNull(connection_));
    QK_ROW(QKListApp, orNull(connection_), unread_, unread_);
    QK_ROW(QKSelectApp, orNull(connection_), unread_);
    QK_ROW(QKDeleteApp, connection_, unread_);
    QK_ROW(QKGetHWApp, connection_);
}

void Tour::addPins()
{
    CachedPinRecord cached{};
    toHex(start_.profile.serial).copy(cached.szDevSerial, sizeof cached.szDevSerial);
    std::strcpy(cached.szDevPin, kUserPin);
    const auto resettingSoPin = [this] {
        DWORD triesLeft = 0;
        QKChangeSOPin(hCard(), kSoPin, kDefaultPin, &triesLeft);
    };

    for (const BYTE mode : {1, 2, 4}) {
        const auto choosingMode = [this, mode] {
            alter([&](sim::Card& state) { state.profile.pinMode = mode; });
        };
        QK_ROW(QKVerifyUserPin, connection_, kUserPin).after(choosingMode);
        QK_ROW(QKChangeUserPin, connection_, kUserPin, kNewPin).after(choosingMode);
    }
    QK_ROW(QKVerifyUserPin, connection_, kNewPin).gives(QK_ERR_PIN_INCORRECT);
    QK_ROW(QKVerifySOPin, connection_, kSoPin);
    QK_ROW(QKChangeSOPin, connection_, kSoPin, kNewPin);
    QK_ROW(QKReWriteUserPin, connection_, kSoPin, kNewPin);
    QK_ROW(QKGetUserPinRetryNum, connection_);
    QK_ROW(QKGetSOPinRetryNum, connection_);
    QK_ROW(QKGetUserPinRetryNumEx, connection_);
    QK_ROW(QKGetSOPinRetryNumEx, connection_);
    QK_ROW(QKChangePINRetryNum, connection_, 3, 3).after(resettingSoPin);
    QK_ROW(QKGetChangePINFlage, connection_);
    QK_ROW(QKWriteCachedPin, record(cached));
    QK_ROW(QKReadCachedPin, record(cached)).after([this] { logIn(); });
    QK_ROW(QKClearPin, readerName());
    QK_ROW(QKClearAllPin, );
}

void Tour::addFilesAndContainers()
{
    QK_ROW(QKCreateFile, connection_, record(FileInfo{kUnusedFile, 0, 0, 0, 10, {}}));
    QK_ROW(QKWriteFile, connection_, kFile, 0, content, length_);
    QK_ROW(QKReadFile, connection_, kFile, 0, query(content.size()), length_);
    QK_ROW(QKDeleteFile, connection_, kFile);
    QK_ROW(QKGetFileSize, connection_, kFile);
    QK_ROW(QKGetFileRight, connection_, kFile, QK_READ_RIGHT);
    QK_ROW(QKHasFileExist, connection_, kFile);

    QK_ROW(QKListContainers, connection_, query(100), length_);
    QK_ROW(QKGetContainerNum, connection_);
    QK_ROW(QKGetContainerParam, connection_, kRsaContainer);
    QK_ROW(QKGetContainerName, connection_, 0, query(65), length_);
    QK_ROW(QKCreateContainer, connection_, "new");
    QK_ROW(QKDelContainer, connection_, kRsaContainer);
    QK_ROW(QKDelContainerItem, connection_, kRsaContainer, AT_SIGNATURE);
}

void Tour::addCertificates()
{
    constexpr const char* kKeyUsageOid = "2.5.29.15";
    QK_ROW(QKReadCert, connection_, kRsaContainer, AT_SIGNATURE, query(2048), length_);
    QK_ROW(QKWriteCert, connection_, kRsaContainer, AT_SIGNATURE, certificate, length_);
    QK_ROW(QKGetCertInfo, certificate, length_);
    QK_ROW(QKGetCertExtInfo, connection_, certificate, length_, kKeyUsageOid, query(16), length_);
    QK_ROW(QKRegistCertByData, certificate, length_, kRsaContainer, kProvider);
    QK_ROW(QKUnRegistCertByData, kProvider, kRsaContainer);
    QK_ROW(QKRegistCertByHandle, connection_, kProvider);
    QK_ROW(QKRegistCertByReaderName, readerName(), kProvider);
    QK_ROW(QKUnRegistAllCert, kProvider);
    QK_ROW(QKImportP12Cert, connection_, kEmptyContainer, 0, pkcs12, length_,
           orNull(kPassword, QK_ERR_P12_IMPORT));
}

}  // namespace qk::test
