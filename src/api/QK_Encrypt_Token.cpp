// Symmetric keys on the token, and the ciphers that run there.

#include "CosAPI/CardFiles.h"
#include "CosAPI/CosBaseFun.h"
#include "CosAPI/CosRSAFun.h"
#include "CosAPI/CosSM4Fun.h"
#include "CosAPI/CosShareFun.h"
#include "api/QK_Encrypt_StoredKeys.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"

using namespace qk;

namespace {

/// The two key types that can be stored, and that nothing here uses.
constexpr DWORD kSingleLengthKey = 1;
constexpr DWORD kDoubleLengthKey = 2;

/// The last of them cannot be stored.
constexpr NamedValue kKeyTypes[] = {
    {MN_SSF33_KEY, "MN_SSF33_KEY"}, {MN_SCB2_KEY, "MN_SCB2_KEY"}, {MN_SM4_KEY, "MN_SM4_KEY"}};
constexpr auto kStorableKeyTypes = std::span{kKeyTypes}.first<2>();

constexpr BYTE kSessionKeyId = 0x00;
constexpr BYTE kSsf33EncryptKeyId = 0x57;
constexpr BYTE kSsf33DecryptKeyId = 0x9C;
constexpr BYTE kScb2KeyId = 0x90;

/// The card writes each chunk as it answers it, so a decryption that breaks off would leave plaintext.
void checkCipher(DWORD result, DWORD direction, BYTE* output, DWORD length)
{
    if (result != ERROR_SUCCESS && direction == DECRYPT_MODE && output)
        wipe(output, length);
    check(result);
}

/// The card's commands for one of its ciphers.
struct CardCipher {
    DWORD keyType;
    DWORD keyLength;
    decltype(&ZOR_SM1ImportKey) importKey;
    decltype(&ZOR_SM1Enc) encrypt;
    decltype(&ZOR_SM1Dec) decrypt;

    auto commandFor(DWORD direction) const noexcept { return direction == ENCRYPT_MODE ? encrypt : decrypt; }

    void runEcb(HANDLE device, BYTE keyId, DWORD direction, const BYTE* input, DWORD length,
                BYTE* output) const
    {
        DWORD outputLength = length;
        checkCipher(
            commandFor(direction)(device, keyId, ECB_MODE, nullptr, input, length, output, &outputLength),
            direction, output, length);
    }
};

constexpr CardCipher kSsf33{MN_SSF33_KEY, 16, ZOR_SSF33ImportKey, ZOR_SSF33Enc, ZOR_SSF33Dec};
constexpr CardCipher kScb2{MN_SCB2_KEY, 32, ZOR_SM1ImportKey, ZOR_SM1Enc, ZOR_SM1Dec};
constexpr CardCipher kSm4{MN_SM4_KEY, 16, ZOR_SM4ImportKey, ZOR_SM4Enc, ZOR_SM4Dec};

const CardCipher& cardCipherOf(DWORD keyType)
{
    for (const CardCipher* cipher : {&kSsf33, &kScb2, &kSm4}) {
        if (cipher->keyType == keyType)
            return *cipher;
    }
    fail(QK_ERR_SESSION_KEY_TYPE);
}

void QK_CheckSymSupport(HANDLE device, DWORD keyType)
{
    const Capabilities card{device};
    require(keyType == MN_SCB2_KEY ? card.has(capability::kScb2)
                                   : card.has(capability::kSsf33) || card.has(capability::kSsf33Variant),
            QK_ERR_ALG_NOT_SUPPORTED);
}

/// The entries that each key type takes in the key file, and which bytes of the key go into each.
constexpr struct {
    DWORD keyType;
    DWORD keyLength;
    BYTE id;
    BYTE kind;
    BYTE attribute;
    DWORD offset;
    DWORD length;
} kKeyEntries[] = {
    {kSingleLengthKey, 8, 0x16, 0x0C, 0x01, 0, 8},
    {kDoubleLengthKey, 16, 0x7D, 0x0C, 0x00, 0, 16},
    {MN_SSF33_KEY, 16, kSsf33EncryptKeyId, 0x0E, 0x00, 0, 16},
    {MN_SSF33_KEY, 16, kSsf33DecryptKeyId, 0x0F, 0x00, 0, 16},
    {MN_SCB2_KEY, 32, kScb2KeyId, 0x14, 0x00, 0, 16},
    {MN_SCB2_KEY, 32, kScb2KeyId, 0x15, 0x00, 16, 16},
};

void QK_WriteSymKey(const CardHandle& card, DWORD keyType, DWORD useRight, ByteView key)
{
    // Only these can run a stream, which must notice another key in their place. Of the others, which are
    // short enough to search for by their digest, nothing stays in the process.
    const bool streamsUseIt = keyType == MN_SSF33_KEY || keyType == MN_SCB2_KEY;
    if (streamsUseIt)
        QK_CheckSymSupport(card.device, keyType);
    requireArgument(std::ranges::any_of(kKeyEntries, [&](const auto& entry) {
        return entry.keyType == keyType && entry.keyLength == key.size();
    }));

    // A write that fails halfway leaves neither the old key nor the new one.
    if (streamsUseIt && !stored_keys::isStored(card, keyType, key))
        stored_keys::forget(card, keyType);
    for (const auto& entry : kKeyEntries) {
        if (entry.keyType != keyType)
            continue;
        const KeyHeader header{entry.id,     entry.kind, entry.attribute, 0x01, accessConditionOf(useRight),
                               QK_ACC_ALWAYS};
        writeKey(card.device, header, key.subspan(entry.offset, entry.length));
    }
    if (streamsUseIt)
        stored_keys::remember(card, keyType, key);
}

/// A device with the alternative forms keeps the key in a plain EF: a length, low byte first, a marker of the
/// key type, and the key.
void writeKeyAsFile(ApiCall& call, const CardFiles& files, DWORD keyType, ByteView key)
{
    if (keyType != kSingleLengthKey && keyType != kDoubleLengthKey)
        call.leave(QK_ERR_KEY_TYPE);
    if (key.size() != (keyType == kSingleLengthKey ? 8 : 16))
        call.leave(QK_ERR_KEY_LENGTH);

    const BYTE head[] = {lowByte(1 + key.size()), 0x00, keyType == kDoubleLengthKey};
    files.createEF({QK_EF_CHANGEPIN_FLAG.id, QK_EFTYPE_BINARY, kOpenToAll, sizeof head + 16});
    files.write(concatenate({head, key}));
}

void QK_StoredKeyEcb(const CardFiles& files, DWORD keyType, DWORD direction, ByteView input, BYTE* output)
{
    requireArgument(input.size() % kCipherBlockSize == 0);
    QK_CheckSymSupport(files.device(), keyType);
    files.selectDF(QK_DF_KEYSTORE);

    const BYTE ssf33KeyId = direction == ENCRYPT_MODE ? kSsf33EncryptKeyId : kSsf33DecryptKeyId;
    const BYTE keyId = keyType == MN_SSF33_KEY ? ssf33KeyId : kScb2KeyId;
    cardCipherOf(keyType).runEcb(files.device(), keyId, direction, input.data(), lengthOf(input), output);
}

void QK_SessionKeyEcb(HANDLE device, const QK_KEYINFO& key, DWORD direction, const BYTE* input, DWORD length,
                      BYTE* output)
{
    const CardCipher& cipher = cardCipherOf(key.dwKeyType);
    requireArgument(key.dwKeyLen == cipher.keyLength);
    check(cipher.importKey(device, key.pbKey, key.dwKeyLen));
    cipher.runEcb(device, kSessionKeyId, direction, input, length, output);
}

}  // namespace

DWORD QKAPI QKWriteKey(HANDLE hCard, QK_KEYINFO KeyInfo)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceChoice("KeyInfo.dwKeyType = %s", KeyInfo.dwKeyType, kStorableKeyTypes);
    call.traceNumber("KeyInfo.dwKeyID [in] = %d , 0x%08x", KeyInfo.dwKeyID);
    if (!KeyInfo.pbKey)
        return ERROR_INVALID_PARAMETER;
    call.trace("KeyInfo.pbKey [in] = %s", Masked{});
    call.traceNumber("KeyInfo.dwKeyLen [in] = %d , 0x%08x", KeyInfo.dwKeyLen);
    call.traceNumber("KeyInfo.dwUseRight [in] = %d , 0x%08x", KeyInfo.dwUseRight);
    if (KeyInfo.dwUseRight > MN_USER_PIN)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const CardFiles files{card.device};
        const ByteView key{KeyInfo.pbKey, KeyInfo.dwKeyLen};
        files.selectDF(QK_DF_KEYSTORE);
        if (deviceInfoOf(card.device).dwDevFlag == kAlternativeFormsFlag)
            writeKeyAsFile(call, files, KeyInfo.dwKeyType, key);
        else
            QK_WriteSymKey(card, KeyInfo.dwKeyType, KeyInfo.dwUseRight, key);
    });
}

DWORD QKAPI QKSymEcb(HANDLE hCard, DWORD dwKeyType, DWORD dwMode, const BYTE* pbInData, DWORD dwDataLen,
                     BYTE* pbOutData)
{
    ApiCall call;
    call.traceHandle(hCard);
    const bool isStorable = call.traceChoice("dwKeyType = %s", dwKeyType, kStorableKeyTypes);
    if (!isStorable)
        call.traceNumber("dwKeyType = %d , 0x%08x ", dwKeyType);
    if (!call.traceDirection(dwMode))
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("dwDataLen [in] = %d , 0x%08x ", dwDataLen);
    if (!pbInData || dwDataLen == 0 || !isStorable)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        files.selectDF(QK_DF_CONTAINER);
        require(deviceInfoOf(files.device()).dwDevFlag != kAlternativeFormsFlag, QK_ERR_NOT_SUPPORTED);
        QK_StoredKeyEcb(files, dwKeyType, dwMode, {pbInData, dwDataLen}, pbOutData);
    });
}

DWORD QKAPI QKSymSessionEcb(HANDLE hCard, QK_KEYINFO KeyInfo, DWORD dwMode, const BYTE* pbInData,
                            DWORD dwDataLen, BYTE* pbOutData)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceChoice("KeyInfo.dwKeyType = %s", KeyInfo.dwKeyType, kKeyTypes);
    if (KeyInfo.pbKey)
        call.trace("KeyInfo.pbKey [in] = %s", Masked{});
    call.traceNumber("KeyInfo.dwKeyID [in] = %d , 0x%08x", KeyInfo.dwKeyID);
    call.traceNumber("KeyInfo.dwKeyLen [in] = %d , 0x%08x", KeyInfo.dwKeyLen);
    call.traceNumber("KeyInfo.dwUseRight [in] = %d , 0x%08x", KeyInfo.dwUseRight);
    if (!call.traceDirection(dwMode))
        return ERROR_INVALID_PARAMETER;
    if (pbInData)
        call.trace("dwDataLen [in] = %s", maskedIf(dwMode == ENCRYPT_MODE, Hex{pbInData, dwDataLen}));
    call.traceNumber("dwDataLen [in] = %d , 0x%08x", dwDataLen);

    call.run([&] {
        QK_SessionKeyEcb(QK_CheckHandle(hCard).device, KeyInfo, dwMode, pbInData, dwDataLen, pbOutData);
    });
    // After a failed encryption in place, the output still holds plaintext.
    if (pbOutData)
        call.trace("pbOutData [out] = %s",
                   maskedIf(dwMode == DECRYPT_MODE || !call.succeeded(), Hex{pbOutData, dwDataLen}));
    return call.finish();
}

DWORD QKAPI QKSCB2Cbc(HANDLE hCard, const QK_KEYINFO* pKey, const BYTE* bIV, DWORD dwMode,
                      const BYTE* pbInData, DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pKey || !pKey->pbKey || !bIV || !pbInData || !pdwOutDataLen)
        return ERROR_INVALID_PARAMETER;
    call.traceChoice("pKey->dwKeyType = %s", pKey->dwKeyType, kStorableKeyTypes);
    call.traceNumber("pKey->dwKeyID = %d , 0x%08x", pKey->dwKeyID);
    call.trace("pKey->pbKey = %s", Masked{});
    call.trace("bIV = %s", Hex{bIV, kCipherBlockSize});
    if (!call.traceDirection(dwMode))
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("dwInDataLen = %d , 0x%08x", dwInDataLen);
    // A key of no bytes would be one of zeros, which anyone can undo.
    if (dwInDataLen == 0 || pKey->dwKeyID != kSessionKeyId || pKey->dwKeyLen == 0 ||
        pKey->dwKeyLen > kScb2.keyLength)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        if (!OutputBuffer{pbOutData, *pdwOutDataLen}.hasRoomFor(dwInDataLen))
            return;
        const CardFiles files{QK_CheckHandle(hCard).device};
        files.selectMF();
        files.selectDF(QK_DF_CONTAINER);

        Secret<kScb2.keyLength> key;
        copyInto(key, {pKey->pbKey, pKey->dwKeyLen});
        check(kScb2.importKey(files.device(), key.data(), lengthOf(key)));
        requireArgument(dwInDataLen % kCipherBlockSize == 0);
        checkCipher(kScb2.commandFor(dwMode)(files.device(), kSessionKeyId, CBC_MODE, bIV, pbInData,
                                             dwInDataLen, pbOutData, pdwOutDataLen),
                    dwMode, pbOutData, dwInDataLen);
    });
}
