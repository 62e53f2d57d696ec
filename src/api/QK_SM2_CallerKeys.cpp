// SM2 with a key that the caller holds. The card takes keys only from files, so each call lends it one.

#include "CosAPI/CardFiles.h"
#include "CosAPI/CosSM2Fun.h"
#include "api/QK_SM2_Records.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"

using namespace qk;

namespace {

/// Puts the key into a temporary EF, runs the operation with the device and that EF's id, and deletes the EF
/// whatever happened: anyone could use a key that stayed there. A failure up to then is thrown, and the
/// result of the deletion is returned.
DWORD withTemporaryKey(HANDLE hCard, const EfDescriptor& file, ByteView key, auto&& operation)
{
    const CardFiles files{QK_CheckHandle(hCard).device};
    files.selectDF(QK_DF_CONTAINER);
    files.recreateEF(file);

    const DWORD result = resultOf([&] {
        files.write(key);
        operation(files.device(), file.id);
    });
    const DWORD deletion = files.tryDeleteEF(file.id);
    check(result);
    return deletion;
}

}  // namespace

DWORD QKAPI QKSM2Sign(HANDLE hCard, const mn_SM2_pri_st* pPriKey, const BYTE* pbData, DWORD dwDataLen,
                      mn_SM2_sign_st* pSignature)
{
    return resultOf([&] {
        requireArgument(pPriKey && isSignableDigest(pbData, dwDataLen) && pSignature);
        withTemporaryKey(hCard, QK_EF_TEMP_SIGN_PRIKEY, numberIn(pPriKey->PrivateKey),
                         [&](HANDLE device, DWORD id) {
                             check(signWithKeyFile(device, id, pbData, dwDataLen, *pSignature));
                         });
    });
}

DWORD QKAPI QKSM2Verify(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbData,
                        DWORD dwDataLen, const mn_SM2_sign_st* pSignature)
{
    return resultOf([&] {
        requireArgument(pmn_SM2_pub_st && pbData && pSignature);
        requireArgument(dwDataLen != 0 && liesWithin(kSm2SignatureSize, dwDataLen, kLargestSm2Data));
        const SecretBytes signature = concatenate({numberIn(pSignature->r), numberIn(pSignature->s)});
        withTemporaryKey(hCard, QK_EF_TEMP_VERIFY_PUBKEY, pointOf(*pmn_SM2_pub_st),
                         [&](HANDLE device, DWORD id) {
                             check(ZOR_SM2VerifySignature(device, id, pbData, dwDataLen, signature.data(),
                                                          lengthOf(signature)));
                         });
    });
}

DWORD QKAPI QKSM2Encrypt(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbInData,
                         DWORD dwInDataLen, mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st)
{
    if (!pmn_SM2_pub_st || !pbInData || !pmn_SM2_Pub_Crypto_st)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("pmn_SM2_pub_st->XCoordinate [in] = %s", Hex{numberIn(pmn_SM2_pub_st->XCoordinate)});
    call.trace("pmn_SM2_pub_st->YCoordinate [in] = %s", Hex{numberIn(pmn_SM2_pub_st->YCoordinate)});
    call.trace("pbInData [in] = %s", Masked{});
    call.traceNumber("dwInDataLen [in] = %d, 0x%08x", dwInDataLen);

    mn_SM2_Pub_Crypto_st& ciphertext = *pmn_SM2_Pub_Crypto_st;
    bool isFilled = false;
    call.run([&] {
        requireArgument(dwInDataLen != 0 && dwInDataLen <= kLongestSm2Plaintext);
        check(withTemporaryKey(hCard, QK_EF_TEMP_ENC_PUBKEY, pointOf(*pmn_SM2_pub_st),
                               [&](HANDLE device, DWORD id) {
                                   encryptWithKeyFile(device, id, {pbInData, dwInDataLen}, ciphertext);
                                   isFilled = true;
                               }));
    });

    // What this call has not written may be the caller's plaintext.
    const auto written = [&](ByteView field) {
        return Hex{field.first(isFilled ? std::min(field.size(), kSm2NumberSize) : 0)};
    };
    call.trace("pmn_SM2_Pub_Crypto_st->XCoordinate [out] = %s", written(numberIn(ciphertext.XCoordinate)));
    call.trace("pmn_SM2_Pub_Crypto_st->YCoordinate [out] = %s", written(numberIn(ciphertext.YCoordinate)));
    call.trace("pmn_SM2_Pub_Crypto_st->Cipher [out] = %s", written({ciphertext.Cipher, dwInDataLen}));
    call.trace("pmn_SM2_Pub_Crypto_st->HASH [out] = %s", written(ciphertext.HASH));
    call.traceNumber("pmn_SM2_Pub_Crypto_st->dwCipherLen [out] = %d, 0x%08x", ciphertext.dwCipherLen);
    return call.finish(ApiCall::kResultLineWithCr);
}

DWORD QKAPI QKSM2Decrypt(HANDLE hCard, const mn_SM2_pri_st* pPriKey,
                         const mn_SM2_Pub_Crypto_st* pmn_SM2_Pub_Crypto_st, BYTE* pbOutData,
                         DWORD* pdwOutDataLen)
{
    return resultOf([&] {
        requireArgument(pPriKey && pmn_SM2_Pub_Crypto_st && pdwOutDataLen &&
                        hasValidLength(*pmn_SM2_Pub_Crypto_st));
        SecretBytes plaintext;
        check(withTemporaryKey(
            hCard, QK_EF_TEMP_DEC_PRIKEY, numberIn(pPriKey->PrivateKey), [&](HANDLE device, DWORD id) {
                plaintext = decryptWithKeyFile(device, id, *pmn_SM2_Pub_Crypto_st, kCallerKeyReplyCapacity);
            }));
        OutputBuffer{pbOutData, *pdwOutDataLen, ERROR_MORE_DATA}.deliver(plaintext);
    });
}
