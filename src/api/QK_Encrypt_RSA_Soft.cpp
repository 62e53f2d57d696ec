// RSA in software, with keys that the caller holds.

#include "api/QK_Encrypt_Padding.h"
#include "api/QK_Encrypt_RSA_Object.h"
#include "base/OutputBuffer.h"

using namespace qk;

namespace {

void QK_GenRsaKeySoft(const RsaKeySize& size, mncsp_rsa_st& record)
{
    const RsaObject key{size};
    RsaKeyRecord generated;
    key.QK_RsaToCardPriParts(generated, QK_ERR_CRYPT_FAILED);
    key.storePrivateExponent(generated.mn_RSA_pri_st, QK_ERR_CRYPT_FAILED);
    copyInto(generated.mn_RSA_pri_st.byModulus, generated.mn_RSA_pub_st.byModulus);
    copyInto(generated.mn_RSA_pri_st.bypublicExponent, generated.mn_RSA_pub_st.bypublicExponent);
    record = generated;
}

void tracePublicNumbers(const ApiCall& call, const char* recordName, const auto& key, const RsaKeySize& size)
{
    call.trace("%s.byModulus = %s", recordName, Hex{std::span{key.byModulus}.last(size.modulusLength)});
    call.trace("%s.bypublicExponent = %s", recordName, Hex{key.bypublicExponent, kRsaExponentLength});
}

/// What tells the four operations apart.
struct Operation {
    SecretBytes (RsaObject::*perform)(DWORD padMode, ByteView input) const;
    bool takesOneBlock = false;  ///< as against data that is yet to be padded
    bool hasSecretInput = false;
    bool hasSecretOutput = false;
    const char* recordName = "mn_RSA_pub_st";
    const char* inputMark = " [in]";

    DWORD run(ApiCall&& call, const auto& key, DWORD padMode, const BYTE* input, DWORD inputLength,
              BYTE* output, DWORD* outputLength) const noexcept
    {
        call.traceNumber("mn_RSA_pub_st.dwbits = %d, 0x%08x", key.dwbits);
        const RsaKeySize* size = findRsaKeySize(&RsaKeySize::bits, key.dwbits);
        if (!size)
            return ERROR_INVALID_PARAMETER;
        tracePublicNumbers(call, recordName, key, *size);
        if (!call.traceChoice("dwPadMode = %s", padMode, kPadModes) || !input || !outputLength)
            return ERROR_INVALID_PARAMETER;
        const bool isTaken = takesOneBlock ? isBlockLength(inputLength) : isDataLength(inputLength);
        call.trace("pbInData%s = %s", inputMark,
                   maskedIf(hasSecretInput, Hex{input, isTaken ? inputLength : 0}));
        call.trace("dwInDataLen%s = %d, 0x%08x", inputMark, inputLength, inputLength);
        if (!isTaken)
            return ERROR_INVALID_PARAMETER;
        call.trace("*pdwOutDataLen%s = %d, 0x%08x", inputMark, *outputLength, *outputLength);

        OutputBuffer result{output, *outputLength};
        call.run([&] {
            requirePaddable(takesOneBlock ? RSA_NO_PADDING : padMode, inputLength, size->modulusLength);
            if (!result.hasRoomFor(size->modulusLength))
                return;
            // The output may be the input, and a decryption starts by zeroing it.
            const SecretBytes ownInput = concatenate({{input, inputLength}});
            if (hasSecretOutput)
                wipe(output, *outputLength);
            result.deliver(compute(RsaObject{key}, *size, padMode, ownInput));
        });
        if (output)
            call.trace("pbOutData [out] = %s", maskedIf(hasSecretOutput, Hex{result.delivered()}));
        call.traceNumber("*pdwOutDataLen [out] = %d, 0x%08x", *outputLength);
        return call.finish();
    }

    /// A signature may hold no data; a plaintext may not be empty.
    SecretBytes compute(const RsaObject& key, const RsaKeySize& size, DWORD padMode, ByteView input) const
    {
        require(key.modulusLength() == size.modulusLength, QK_ERR_CRYPT_FAILED);
        SecretBytes result = (key.*perform)(padMode, input);
        require(!hasSecretOutput || !result.empty(), QK_ERR_CRYPT_FAILED);
        return result;
    }
};

constexpr Operation kEncrypt{.perform = &RsaObject::QK_RsaPublicEncryptSoft, .hasSecretInput = true};
constexpr Operation kDecrypt{.perform = &RsaObject::decrypt,
                             .takesOneBlock = true,
                             .hasSecretOutput = true,
                             .recordName = "mn_RSA_pri_st"};
constexpr Operation kSign{.perform = &RsaObject::sign};
constexpr Operation kVerify{
    .perform = &RsaObject::QK_RsaPublicDecryptSoft, .takesOneBlock = true, .inputMark = ""};

}  // namespace

DWORD QKAPI QKGenRSASoft(mncsp_rsa_st* pKey, DWORD dwRSALen)
{
    if (!pKey)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceNumber("dwRSALen = %d, 0x%08x", dwRSALen);
    const RsaKeySize* size = findRsaKeySize(&RsaKeySize::bits, dwRSALen);
    if (!size)
        return ERROR_INVALID_PARAMETER;

    *pKey = {};
    call.run([&] { QK_GenRsaKeySoft(*size, *pKey); });
    tracePublicNumbers(call, "mn_RSA_pub_st", pKey->mn_RSA_pub_st, *size);
    for (const char* field : {"byexponent", "byprime[0]", "byprime[1]", "byprimeExponent[0]",
                              "byprimeExponent[1]", "bycoefficient"})
        call.trace("mn_RSA_pri_st.%s = %s", field, Masked{});
    return call.finish();
}

DWORD QKAPI QKRSAEncryptSoft(mn_RSA_pub_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                             BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    if (!pbInData || !pdwOutDataLen)
        return ERROR_INVALID_PARAMETER;
    return kEncrypt.run(ApiCall{}, key, dwPadMode, pbInData, dwInDataLen, pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSADecryptSoft(mn_RSA_pri_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                             BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    const WipeAtExit ownCopy{memoryOf(key)};
    return kDecrypt.run(ApiCall{}, key, dwPadMode, pbInData, dwInDataLen, pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSASignSoft(mn_RSA_pri_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                          BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    const WipeAtExit ownCopy{memoryOf(key)};
    return kSign.run(ApiCall{}, key, dwPadMode, pbInData, dwInDataLen, pbOutData, pdwOutDataLen);
}

DWORD QKAPI QKRSAVerifySoft(mn_RSA_pub_st key, DWORD dwPadMode, const BYTE* pbInData, DWORD dwInDataLen,
                            BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return kVerify.run(ApiCall{}, key, dwPadMode, pbInData, dwInDataLen, pbOutData, pdwOutDataLen);
}
