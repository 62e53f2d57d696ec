// Digests in software, in one call and behind a handle.

#define OPENSSL_SUPPRESS_DEPRECATED

#include "api/QK_HashManage.h"

#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "softcrypto/SM3.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

using namespace qk;

namespace {

/// The last of them works behind a handle only.
constexpr NamedValue kHashes[] = {{QK_HASH_SHA1, "QK_HASH_SHA1"},
                                  {QK_HASH_SHA256, "QK_HASH_SHA256"},
                                  {QK_HASH_MD5, "QK_HASH_MD5"},
                                  {QK_HASH_SM3, "QK_HASH_SM3"},
                                  {QK_SSL3_SHAMD5, "QK_SSL3_SHAMD5"}};
constexpr auto kOneCallHashes = std::span{kHashes}.first<4>();

/// A digest under way. libcrypto's plain states need no context and cannot fail.
class QKHashHandle {
public:
    explicit QKHashHandle(DWORD hashId) noexcept : hashId_{hashId}
    {
        if (usesMd5())
            MD5_Init(&md5_);
        if (usesSha1())
            SHA1_Init(&sha1_);
        if (hashId_ == QK_HASH_SHA256)
            SHA256_Init(&sha256_);
        if (isSm3())
            QK_SM3Init(sm3_);
    }

    bool isSm3() const noexcept { return hashId_ == QK_HASH_SM3; }
    DWORD digestLength() const { return QK_HashAlgToLen(hashId_); }

    QKHashHandle& update(ByteView data) noexcept
    {
        if (usesMd5())
            MD5_Update(&md5_, data.data(), data.size());
        if (usesSha1())
            SHA1_Update(&sha1_, data.data(), data.size());
        if (hashId_ == QK_HASH_SHA256)
            SHA256_Update(&sha256_, data.data(), data.size());
        if (isSm3())
            QK_SM3Update(sm3_, data);
        return *this;
    }

    /// Writes digestLength() bytes, and returns them.
    ByteView finish(BYTE* digest)
    {
        if (usesMd5())
            MD5_Final(digest, &md5_);
        if (usesSha1())
            SHA1_Final(digest + (usesMd5() ? MD5_DIGEST_LENGTH : 0), &sha1_);
        if (hashId_ == QK_HASH_SHA256)
            SHA256_Final(digest, &sha256_);
        if (isSm3())
            QK_SM3Final(std::span<BYTE, kSm3DigestSize>{digest, kSm3DigestSize}, sm3_);
        return {digest, digestLength()};
    }

private:
    bool usesMd5() const noexcept { return hashId_ == QK_HASH_MD5 || hashId_ == QK_SSL3_SHAMD5; }
    bool usesSha1() const noexcept { return hashId_ == QK_HASH_SHA1 || hashId_ == QK_SSL3_SHAMD5; }

    DWORD hashId_;
    Wiped<SHA_CTX> sha1_;
    Wiped<SHA256_CTX> sha256_;
    Wiped<MD5_CTX> md5_;
    Wiped<QK_SM3_CTX> sm3_;
};

QKHashHandle* behind(HANDLE hHash)
{
    return static_cast<QKHashHandle*>(hHash);
}

DWORD digestOnce(ApiCall&& call, DWORD hashId, const BYTE* data, DWORD length, BYTE* digest,
                 const char* lengthLine)
{
    if (!data || !digest)
        return ERROR_INVALID_PARAMETER;
    call.trace("pbData [in] = %s", Masked{});
    call.traceNumber(lengthLine, length);
    if (length == 0)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        call.trace("bHash [out] = %s", Hex{QKHashHandle{hashId}.update({data, length}).finish(digest)});
    });
}

}  // namespace

DWORD qk::QK_HashAlgToLen(DWORD hashId)
{
    switch (hashId) {
    case QK_HASH_SHA1:
        return SHA_DIGEST_LENGTH;
    case QK_HASH_SHA256:
        return SHA256_DIGEST_LENGTH;
    case QK_HASH_MD2:
    case QK_HASH_MD5:
        return MD5_DIGEST_LENGTH;
    case QK_SSL3_SHAMD5:
        return MD5_DIGEST_LENGTH + SHA_DIGEST_LENGTH;
    case QK_HASH_SM3:
        return kSm3DigestSize;
    default:
        throw InvalidArgument{};
    }
}

DWORD QKAPI QKSHA1(const BYTE* pbData, DWORD dwDataLen, BYTE* bHash)
{
    return digestOnce(ApiCall{}, QK_HASH_SHA1, pbData, dwDataLen, bHash, "dwDataLen [in] = %d, 0x%08x");
}

DWORD QKAPI QKMD5(const BYTE* pbData, DWORD dwDataLen, BYTE* bHash)
{
    return digestOnce(ApiCall{}, QK_HASH_MD5, pbData, dwDataLen, bHash, "dwDataLen [in] = %d , 0x%08x");
}

DWORD QKAPI QKHashData(DWORD dwAlgID, const BYTE* pbData, DWORD dwDataLen, BYTE* bHash, DWORD* pdwHashLen)
{
    ApiCall call;
    if (!pbData || !pdwHashLen || !call.traceChoice("dwAlgID = %s", dwAlgID, kOneCallHashes))
        return ERROR_INVALID_PARAMETER;
    call.trace("pbData [in] = %s", Masked{});
    call.traceNumber("dwDataLen [in] = %d , 0x%08x", dwDataLen);
    call.traceNumber("*pdwHashLen [in] = %d , 0x%08x", *pdwHashLen);
    if (dwDataLen == 0)
        return ERROR_INVALID_PARAMETER;

    OutputBuffer output{bHash, *pdwHashLen};
    call.run([&] {
        if (output.hasRoomFor(QK_HashAlgToLen(dwAlgID)))
            output.deliver(QKHashHandle{dwAlgID}.update({pbData, dwDataLen}).finish(bHash));
    });
    if (bHash)
        call.trace("bHash = %s", Hex{output.delivered()});
    call.traceNumber("*pdwHashLen [out] = %d , 0x%08x", *pdwHashLen);
    return call.finish();
}

DWORD QKAPI QKHashInit(DWORD dwAlgID, HANDLE* phHash)
{
    ApiCall call;
    const bool isKnown = call.traceChoice("dwAlgID = %s", dwAlgID, kHashes);
    if (!isKnown)
        call.traceNumber("dwAlgID = %d , 0x%08x", dwAlgID);
    if (!phHash || !isKnown)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { *phHash = new QKHashHandle{dwAlgID}; });
    call.trace("phHash [out] = 0x%08x", phHash);
    return call.finish();
}

DWORD QKAPI QKHashUpdate(HANDLE hHash, const BYTE* pbData, DWORD dwDataLen)
{
    if (!hHash || !pbData)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.trace("hHash = 0x%08x", hHash);
    call.trace("pbData = %s", Masked{});
    call.traceNumber("dwDataLen = %d , 0x%08x", dwDataLen);
    if (dwDataLen == 0)
        return ERROR_INVALID_PARAMETER;

    behind(hHash)->update({pbData, dwDataLen});
    return call.finish();
}

DWORD QKAPI QKHashFinal(HANDLE hHash, BYTE* pHashData, DWORD* pdwHashLen)
{
    if (!hHash || !pdwHashLen)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.trace("hHash = 0x%08x", hHash);
    call.traceNumber("*pdwHashLen = %d , 0x%08x", *pdwHashLen);

    OutputBuffer output{pHashData, *pdwHashLen};
    call.run([&] {
        if (!output.hasRoomFor(behind(hHash)->digestLength()))
            return;
        const std::unique_ptr<QKHashHandle> hash{behind(hHash)};
        output.deliver(hash->finish(pHashData));
    });
    if (output.delivered().empty())
        return call.result();

    call.trace("pHashData [out] = %s", Hex{output.delivered()});
    call.traceNumber("*pdwHashLen [out] = %d , 0x%08x", *pdwHashLen);
    return call.finish();
}

DWORD QKAPI QKHashInitSM3(HANDLE hCard, HANDLE* phHash)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!phHash)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { *phHash = new QKHashHandle{QK_HASH_SM3}; });
    call.trace("*phHash [out] = 0x%08x", *phHash);
    return call.finish(ApiCall::kResultLineWithCr);
}

DWORD QKAPI QKHashUpdateSM3(HANDLE hHash, const BYTE* pbData, DWORD dwDataLen)
{
    ApiCall call;
    call.trace("hHash = 0x%08x", hHash);
    call.trace("pbData [in] = %s", Masked{});
    call.traceNumber("dwDataLen [in] = %d , 0x%08x ", dwDataLen);
    if (!hHash || !behind(hHash)->isSm3() || (!pbData && dwDataLen != 0))
        return ERROR_INVALID_PARAMETER;

    behind(hHash)->update({pbData, dwDataLen});
    return call.finish(ApiCall::kResultLineWithCr);
}

DWORD QKAPI QKHashFinalSM3(HANDLE hHash, BYTE* pHashData, DWORD* pdwHashLen)
{
    const std::unique_ptr<QKHashHandle> hash{behind(hHash)};
    ApiCall call;
    call.trace("hHash = 0x%08x", hHash);
    call.traceNumber("*pdwHashLen [in] = %d , 0x%08x", valueAt(pdwHashLen));
    if (!hash || !hash->isSm3() || !pHashData || !pdwHashLen)
        return ERROR_INVALID_PARAMETER;

    call.run([&] { *pdwHashLen = lengthOf(hash->finish(pHashData)); });
    call.trace("pHashData [out] = %s", Hex{pHashData, kSm3DigestSize});
    call.traceNumber("*pdwHashLen [out] = %d , 0x%08x", *pdwHashLen);
    return call.finish(ApiCall::kResultLineWithCr);
}
