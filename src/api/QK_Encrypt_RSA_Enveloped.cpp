// Importing an RSA key pair that arrives enciphered under a session key.

#include "api/QK_Encrypt_RSA_Object.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"

using namespace qk;

namespace {

// Bytes read from the caller's session key by both imports; no length comes with that pointer, so
// the caller must supply all 16.
constexpr std::size_t kGivenKeyLength = 16;

/// What tells the two imports apart.
struct Envelope {
    DWORD keyType;
    std::size_t keyLength;  ///< the given key, zero-filled
    std::size_t longestData;
    const RsaKeySize& largestKey;

    // Deciphers the data with the session key, decodes the result as a DER private key and passes
    // it to QKImportRSAEx, which does the storing.
    DWORD run(ApiCall&& call, HANDLE hCard, const char* name, DWORD keySpec, const BYTE* data, DWORD length,
              const BYTE* sessionKey) const noexcept
    {
        call.traceHandle(hCard);
        call.trace("pszContainerName = %s", name);
        if (!call.traceKeySpec(keySpec))
            return ERROR_INVALID_PARAMETER;
        // Traced before the length is checked, hence the bound given to hexUpTo.
        call.trace("pbData [in] = %s", hexUpTo(longestData, data, length));
        call.traceNumber("dwDataLen = %d , 0x%08x ", length);
        if (length > longestData || !name || !data || !sessionKey)
            return ERROR_INVALID_PARAMETER;

        return call.complete([&] {
            QK_CheckHandle(hCard);
            SecretBytes key(keyLength);
            copyInto(key, {sessionKey, kGivenKeyLength});
            // Sized for the longest input, so any length that passed the check above fits.
            SecretBytes der(longestData);
            check(QKSymSessionEcb(hCard, {keyType, 0, key.data(), lengthOf(key), 0, 0}, DECRYPT_MODE, data,
                                  length, der.data()));
            call.trace("bOutData [out] = %s", Masked{});
            // The cipher's fill bytes may still follow the key: the decoder reads one DER element
            // and ignores the rest, so a 610-byte key in 624 bytes is accepted.
            check(QKImportRSAEx(hCard, name, keySpec, recordOf(ByteView{der}.first(length))));
        });
    }

    /// For a key of another size the record stays empty, which the import refuses.
    RsaKeyRecord recordOf(ByteView der) const
    {
        const RsaObject key{RsaObject::Der::privateKey, der};
        RsaKeyRecord record;
        // For the SSF33 import both comparisons are with 1024 bits; the SM1 import takes 1024 or
        // 2048.
        if (key.modulusLength() == kRsa1024.modulusLength ||
            key.modulusLength() == largestKey.modulusLength) {
            key.QK_RsaToCardPriParts(record, ERROR_INVALID_PARAMETER);
            // Has to follow the line above, which sets the dwbits that locate the exponent's
            // field.
            key.storePrivateExponent(record.mn_RSA_pri_st, ERROR_INVALID_PARAMETER);
        }
        // An empty record has dwbits 0, which storeKey refuses before it changes the container.
        return record;
    }
};

constexpr Envelope kSsf33Envelope{MN_SSF33_KEY, 16, 1024, kRsa1024};
constexpr Envelope kSm1Envelope{MN_SCB2_KEY, 32, 2048, kRsa2048};

}  // namespace

DWORD QKAPI QK33ImprotRSA(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec, const BYTE* pbData,
                          DWORD dwDataLen, const BYTE* pbSessionKey)
{
    return kSsf33Envelope.run(ApiCall{}, hCard, pszContainerName, dwKeySpec, pbData, dwDataLen, pbSessionKey);
}

DWORD QKAPI QKSM1ImprotRSA(HANDLE hCard, const char* pszContainerName, DWORD dwKeySpec, const BYTE* pbData,
                           DWORD dwDataLen, const BYTE* pbSessionKey)
{
    return kSm1Envelope.run(ApiCall{}, hCard, pszContainerName, dwKeySpec, pbData, dwDataLen, pbSessionKey);
}
