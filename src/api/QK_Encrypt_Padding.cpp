// RSA padding and DigestInfo.

#define OPENSSL_SUPPRESS_DEPRECATED

#include "api/QK_Encrypt_Padding.h"

#include "api/QK_HashManage.h"
#include "base/Conversions.h"
#include "base/Libcrypto.h"
#include "base/OutputBuffer.h"
#include "base/RsaKeyFile.h"
#include "platform/Owned.h"

#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

namespace qk {
namespace {

enum PadOperation : DWORD { kPadToEncrypt = 1, kUnpadRecovered, kPadToSign, kUnpadDecrypted };

constexpr NamedValue kPaddableHashes[] = {{QK_HASH_SHA1, "QK_HASH_SHA1"},
                                          {QK_HASH_SHA256, "QK_HASH_SHA256"},
                                          {QK_HASH_MD2, "QK_HASH_MD2"},
                                          {QK_HASH_MD5, "QK_HASH_MD5"},
                                          {QK_SSL3_SHAMD5, "QK_SSL3_SHAMD5"}};

int QK_HashAlgToNid(DWORD hashId)
{
    switch (hashId) {
    case QK_HASH_SHA1:
        return NID_sha1;
    case QK_HASH_SHA256:
        return NID_sha256;
    case QK_HASH_MD2:
        return NID_md2;
    case QK_HASH_MD5:
        return NID_md5;
    default:
        throw InvalidArgument{};
    }
}

SecretBytes digestInfo(DWORD hashId, ByteView digest)
{
    const CryptoScope scope;
    const Owned<X509_SIG, X509_SIG_free> info{X509_SIG_new()};
    require(info != nullptr, ERROR_NOT_ENOUGH_MEMORY);

    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_getm(info.get(), &algorithm, &value);
    require(X509_ALGOR_set0(algorithm, OBJ_nid2obj(QK_HashAlgToNid(hashId)), V_ASN1_NULL, nullptr) &&
                ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())),
            QK_ERR_CRYPT_FAILED);
    return encodeDer(i2d_X509_SIG, info.get());
}

SecretBytes runPadOperation(DWORD operation, DWORD padMode, ByteView input, std::size_t k,
                            std::size_t capacity)
{
    requireArgument(!input.empty() && input.size() <= k && k <= INT_MAX);
    requireArgument(operation >= kPadToEncrypt && operation <= kUnpadDecrypted);
    requireArgument(padMode == RSA_PKCS1_PADDING || padMode == RSA_NO_PADDING);

    const bool isSignature = operation == kPadToSign || operation == kUnpadRecovered;
    const RsaBlock type = isSignature ? RsaBlock::signature : RsaBlock::encryption;
    if (operation == kPadToEncrypt || operation == kPadToSign)
        return addPadding(type, padMode, input, k);
    if (padMode == RSA_NO_PADDING && isSignature)
        return QK_AlignData(Alignment::right, capacity, input);

    require(padMode == RSA_NO_PADDING || input.size() == k, QK_ERR_CRYPT_FAILED);
    return removePadding(type, padMode, input);
}

}  // namespace

bool isDataLength(DWORD length) noexcept
{
    return length != 0 && length <= kRsa2048.modulusLength;
}

bool isBlockLength(DWORD length) noexcept
{
    return findRsaKeySize(&RsaKeySize::modulusLength, length) != nullptr;
}

void requirePaddable(DWORD padMode, std::size_t length, std::size_t k)
{
    const std::size_t overhead = padMode == RSA_PKCS1_PADDING ? RSA_PKCS1_PADDING_SIZE : 0;
    require(padMode == RSA_NO_PADDING ? length == k : liesWithin(overhead, length, k), QK_ERR_DATA_LENGTH);
}

SecretBytes addPadding(RsaBlock type, DWORD padMode, ByteView data, std::size_t k)
{
    if (padMode == RSA_ZERO_PADDING)
        return QK_AlignData(Alignment::right, k, data);

    const auto addPkcs1 =
        type == RsaBlock::signature ? RSA_padding_add_PKCS1_type_1 : RSA_padding_add_PKCS1_type_2;
    const auto add = padMode == RSA_NO_PADDING ? RSA_padding_add_none : addPkcs1;
    const CryptoScope scope;
    SecretBytes block(k);
    require(add(block.data(), static_cast<int>(k), data.data(), static_cast<int>(data.size())) > 0,
            QK_ERR_CRYPT_FAILED);
    return block;
}

SecretBytes removePadding(RsaBlock type, DWORD padMode, ByteView block)
{
    if (padMode == RSA_ZERO_PADDING)
        return QK_AlignData(Alignment::stripZeros, block.size(), block);
    if (padMode == RSA_NO_PADDING)
        return concatenate({block});

    // Given the whole block, libcrypto checks its first byte too, and for type 2 in constant time. Unlike its
    // decryption, these routines report bad padding in every version.
    const auto remove =
        type == RsaBlock::signature ? RSA_padding_check_PKCS1_type_1 : RSA_padding_check_PKCS1_type_2;
    const int k = static_cast<int>(block.size());
    const CryptoScope scope;
    SecretBytes data(block.size());
    const int length = remove(data.data(), k, block.data(), k, k);
    require(length >= 0, QK_ERR_CRYPT_FAILED);
    data.resize(length);
    return data;
}

}  // namespace qk

using namespace qk;

DWORD QKAPI QKRSAPad(DWORD dwOperation, DWORD dwPadType, DWORD dwModulusLen, const BYTE* pbInData,
                     DWORD dwInDataLen, BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    return resultOf([&] {
        requireArgument(pbInData && pdwOutDataLen);
        OutputBuffer output{pbOutData, *pdwOutDataLen};
        if (output.hasRoomFor(dwModulusLen))
            output.deliver(runPadOperation(dwOperation, dwPadType, {pbInData, dwInDataLen}, dwModulusLen,
                                           *pdwOutDataLen));
    });
}

DWORD QKAPI QKHashPadding(HANDLE hCard, DWORD dwHashAlgID, const BYTE* pbInData, DWORD dwInDataLen,
                          BYTE* pbOutData, DWORD* pdwOutDataLen)
{
    if (!pbInData || dwInDataLen == 0 || !pdwOutDataLen)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceHandle(hCard);
    if (!call.traceChoice("dwHashAlgID = %s", dwHashAlgID, kPaddableHashes))
        return ERROR_INVALID_PARAMETER;
    call.trace("pbInData [in] = %s", Hex{pbInData, dwInDataLen});
    call.traceNumber("dwInDataLen [in] = %d, 0x%08x", dwInDataLen);

    OutputBuffer output{pbOutData, *pdwOutDataLen};
    call.run([&] {
        const ByteView digest{pbInData, QK_HashAlgToLen(dwHashAlgID)};
        requireArgument(dwInDataLen >= digest.size());
        if (dwHashAlgID == QK_SSL3_SHAMD5)
            output.deliver(digest);
        else
            output.deliver(digestInfo(dwHashAlgID, digest));
    });
    if (pbOutData)
        call.trace("pbOutData [out] = %s", Hex{output.delivered()});
    call.traceNumber("*pdwOutDataLen [out] = %d, 0x%08x", *pdwOutDataLen);
    return call.finish();
}
