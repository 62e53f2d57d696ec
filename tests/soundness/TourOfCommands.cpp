// The rows of the card commands.

#include "soundness/Tour.h"

namespace qk::test {
namespace {

// The signature key files of the stocked containers.
constexpr DWORD kRsaPrivateEf = 0x7F30;
constexpr DWORD kRsaPublicEf = 0x7F40;
constexpr DWORD kSm2PrivateEf = 0x7F31;
constexpr DWORD kSm2PublicEf = 0x7F41;

constexpr DWORD kNewId = 0x1234;

Argument ignored(Argument argument = {})
{
    return orNull(std::move(argument), QK_ERR_NOT_SUPPORTED);
}

}  // namespace

void Tour::addFileSystemCommands()
{
    const Argument name = orNull(bytesOf("folder"));
    const auto creatingDf = [this] {
        logInAsOfficer();
        ZOR_CreateDF(hDev(), kNewId, bytesOf("folder").data(), 6, 0x0F0F);
        ZOR_SelMF(hDev());
    };
    const auto writingContent = [this] {
        const DWORD length = lengthOf(content);
        ZOR_WriteEF(hDev(), 0, content.data(), &length);
    };

    QK_ROW(ZOR_CreateMF, device_, unread_, QK_MF_RIGHT_DEFAULT).after(erasing_);
    QK_ROW(ZOR_SelMF, device_);
    QK_ROW(ZOR_ActiveMF, device_).after([this] { alter([](sim::Card& state) { state.activated = false; }); });
    QK_ROW(ZOR_DelMF, device_).after(asOfficer_);
    QK_ROW(ZOR_CreateDF, device_, kNewId, name, length_, 0x0F0F).after(asOfficer_);
    QK_ROW(ZOR_SelDF, device_, kNewId, name, length_).after(creatingDf);
    QK_ROW(ZOR_DelDF, device_, kNewId, name, length_).after(creatingDf);
    QK_ROW(ZOR_CreateEF, device_, kNewId, QK_EFTYPE_BINARY, 0x0F0F, 16);
    QK_ROW(ZOR_SelEF, device_, kRsaPublicEf);
    QK_ROW(ZOR_DelEF, device_, kRsaPublicEf);
    QK_ROW(ZOR_ReadEF, device_, 0, lengthFor({+1}), room(200)).after(writingContent);
    QK_ROW(ZOR_WriteEF, device_, 0, content, length_);
    QK_ROW(ZOR_GetEFSize, device_, kRsaPublicEf);
}

void Tour::addDeviceCommands()
{
    const Argument pin = start_.key(sim::kMasterFile, QK_PINREF_USER)->value;

    QK_ROW(ZOR_GetDevInfo, device_);
    QK_ROW(ZOR_GetDevSafeState, device_);
    QK_ROW(ZOR_ReadReservedSection, device_, 0, room(64), length_);
    QK_ROW(ZOR_WriteReservedSection, device_, 1, pattern(62), length_, 1);
    QK_ROW(ZOR_ReadDSN, device_, room(64));
    QK_ROW(ZOR_WriteDSN, device_, pattern(20), length_);
    QK_ROW(ZOR_ReadPCODE, device_);
    QK_ROW(ZOR_WritePCODE, device_, 8, 1);
    QK_ROW(ZOR_UnLockUserDev, device_, start_.profile.unlockCode, length_);
    QK_ROW(ZOR_GetTimepiece, device_);
    QK_ROW(ZOR_GetSymSupport, device_, room(QK_CAPABILITY_LIST_LEN * sizeof(DWORD)));
    QK_ROW(ZOR_GenRandom, device_, lengthFor({+1}), secret(room(20)));
    QK_ROW(ZOR_WriteKey, device_, fromHex("55 03 00 01 0F 0F"), key16_, length_).after(asOfficer_);
    QK_ROW(ZOR_LCDSingDada, device_, bytesOf("Pay 5"), length_);
    QK_ROW(ZOR_LCDDownloadMatrix, device_, 1, 1, pattern(32), length_);

    QK_ROW(ZOR_GetVerifyPinMode, device_);
    QK_ROW(ZOR_VerifyPin, device_, QK_PINREF_USER, pin);
    QK_ROW(ZOR_ChangePin, device_, QK_PINREF_USER, pin, part(key, 0, 6));
    QK_ROW(ZOR_GetPinRetryNum, device_, QK_PINREF_USER);
    QK_ROW(ZOR_ResetUserPin, ignored(device_), ignored(pin), ignored(pin), ignored())
        .gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_SetUserPinRetryNum, ignored(device_)).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_SetSOPinRetryNum, ignored(device_)).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_GetUserPinRetryNum, ignored(device_), ignored()).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_GetSOPinRetryNum, ignored(device_), ignored()).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_SetPinCacheFlag, ignored(device_)).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_GetPinCacheFlag, ignored(device_), ignored()).gives(QK_ERR_NOT_SUPPORTED);
}

void Tour::addRsaCommands()
{
    const auto [n, e, d, p, q, dp, dq, qinv] = rsa.numbers();
    const Bytes block = join({Bytes(64), plaintext});

    QK_ROW(ZOR_GetRSAKeyModulLen, device_, kRsaPublicEf);
    QK_ROW(ZOR_GenRSA, device_, 1, kRsaPublicEf, kRsaPrivateEf);
    QK_ROW(ZOR_WriteRSAPubKey, device_, kRsaPublicEf, n, length_, e, length_);
    QK_ROW(ZOR_WriteRSAPriKey, device_, kRsaPrivateEf, n, length_, e, length_, d, length_, p, length_, q,
           length_, dp, length_, dq, length_, qinv, length_);
    QK_ROW(ZOR_ReadRSAPubKey, device_, kRsaPublicEf, room(128), 0, room(4));
    QK_ROW(ZOR_RSAPubKeyDoRaw, device_, kRsaPublicEf, block, lengthFor({-1, +1}), room(128));
    QK_ROW(ZOR_PriKeyDoRaw, device_, kRsaPrivateEf, rsa.encrypt(RSA_NO_PADDING, block), length_, room(128));
}

void Tour::addSm2Commands()
{
    const Bytes point = sm2.point();
    const Bytes signature = join({std::span{sm2Signature.r}.last(32), std::span{sm2Signature.s}.last(32)});

    QK_ROW(ZOR_GetECCKeyModulLen, device_, kSm2PublicEf);
    QK_ROW(ZOR_GenSM2Key, device_, kSm2PublicEf, kSm2PrivateEf);
    QK_ROW(ZOR_GenSM2TempKey, device_, room(65), length_);
    QK_ROW(ZOR_SM2Enc, device_, kSm2PublicEf, plaintext_, length_, room(200), length_);
    QK_ROW(ZOR_SM2Dec, device_, kSm2PrivateEf, sm2.encrypt(plaintext), length_, room(64), length_);
    QK_ROW(ZOR_SM2CalculateZ, device_, kSm2PublicEf, bytesOf("holder"), length_, room(32), length_);
    QK_ROW(ZOR_SM2CalculateE, ignored(device_), ignored(digest_), length_, ignored(plaintext_), length_,
           ignored(room(32)), ignored(length_))
        .gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_SM2Singnature, device_, kSm2PrivateEf, digest_, length_, room(64), length_);
    QK_ROW(ZOR_SM2VerifySignature, device_, kSm2PublicEf, digest_, length_, signature, length_);
    QK_ROW(ZOR_SM2ImportTempKey, device_, orNull(point), length_, orNull(sm2.privateKey()), length_);
    QK_ROW(ZOR_SM2ImportEncKey, device_, 0, kSm2PublicEf, point, length_, kSm2PrivateEf, sm2UnderSm1,
           length_);
    QK_ROW(ZOR_SM2ExportEncSessionKey, device_, MN_SCB2_KEY, point, length_, room(112), length_);
    QK_ROW(ZOR_SM2ImportEncSessionKey, device_, MN_SCB2_KEY, kSm2PrivateEf, wrappedKey, length_);
    QK_ROW(ZOR_SM2ExchangeKey, device_, MN_SCB2_KEY, 1, kSm2PrivateEf, digest_, length_, point, length_,
           point, length_, digest_, length_);
    QK_ROW(ZOR_SM3Digest, device_, 0x81, plaintext_, length_, room(32));
}

void Tour::addCipherCommands()
{
    const Argument n = rsa.numbers().n;
    const Argument e = rsa.numbers().e;
    const Argument rsaWrappedKey = rsa.encrypt(RSA_PKCS1_PADDING, *key16_.bytes);
    const Argument bothLengths = lengthFor({-1, +1});
    Bytes pair(1024);
    DWORD pairLength = lengthOf(pair);
    EXPECT_EQ(ZOR_SM1ExportRSAKey(hDev(), 0, kRsaPublicEf, kRsaPrivateEf, pair.data(), &pairLength), 0U);
    pair.resize(pairLength);

    QK_ROW(ZOR_SM1Enc, device_, 0, CBC_MODE, iv_, plaintext_, bothLengths, room(64));
    QK_ROW(ZOR_SM1Dec, device_, 0, CBC_MODE, iv_, pattern(64), bothLengths, secret(room(64)));
    QK_ROW(ZOR_SM1GenKey, device_);
    QK_ROW(ZOR_ClearSM1Key, device_);
    QK_ROW(ZOR_SM1GenKeyEEPROM, device_);
    QK_ROW(ZOR_GetSM1KeyEEPROM, device_);
    QK_ROW(ZOR_ClearSM1KeyEEPROM, device_);
    QK_ROW(ZOR_SM1GenKeyRSAEncExport, device_, e, length_, n, length_, room(128));
    QK_ROW(ZOR_RSAEncExportSM1Key, device_, kRsaPublicEf, n, length_, e, length_, room(128), length_);
    QK_ROW(ZOR_SM1ImportKey, device_, key, length_);
    QK_ROW(ZOR_SCB2ImportEncKey, device_, kRsaPrivateEf, rsaWrappedKey, length_);
    QK_ROW(ZOR_SM1ExportRSAKey, device_, 0, kRsaPublicEf, kRsaPrivateEf, room(1024), length_);
    QK_ROW(ZOR_SM1ImportRSAKey, device_, kRsaPublicEf, kRsaPrivateEf, pair, length_);
    QK_ROW(ZOR_SM1GenKeySM2EncExport, device_, sm2.point(), room(112), length_).gives(QK_ERR_NOT_SUPPORTED);
    QK_ROW(ZOR_SM2EncExportSM1Key, device_, sm2.point(), room(112), length_).gives(QK_ERR_NOT_SUPPORTED);

    QK_ROW(ZOR_SSF33Enc, device_, 0, ECB_MODE, unread_, plaintext_, bothLengths, room(64));
    QK_ROW(ZOR_SSF33Dec, device_, 0, ECB_MODE, unread_, pattern(64), bothLengths, secret(room(64)));
    QK_ROW(ZOR_SSF33GenKey, device_);
    QK_ROW(ZOR_ClearSSF33Key, device_);
    QK_ROW(ZOR_SSF33GenKeyEEprom, device_);
    QK_ROW(ZOR_GetSSF33KeyEEprom, device_);
    QK_ROW(ZOR_ClearSSF33KeyEEprom, device_);
    QK_ROW(ZOR_SSF33GenKeyEncExport, device_, kRsaPublicEf, orNull(e), length_, orNull(n), length_, room(128),
           length_);
    QK_ROW(ZOR_SSF33ImportKey, device_, key16_, length_);
    QK_ROW(ZOR_SSF33ImportEncKey, device_, kRsaPrivateEf, rsaWrappedKey, length_);
}

}  // namespace qk::test
