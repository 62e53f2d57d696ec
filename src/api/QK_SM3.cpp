// The Z value of SM2, and SM3 on the token.

#include "api/QK_SM2_Records.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"
#include "core/Fun_Global.h"
#include "softcrypto/SM3.h"

using namespace qk;

namespace {

/// a, b and the base point of the curve of GB/T 32918.5.
constexpr std::string_view kCurveParameters =
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC"
    "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93"
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
constexpr std::size_t kLongestId = 512;

enum BlockType : DWORD { kFirstBlock = 0x01, kMiddleBlock = 0x02, kLastBlock = 0x03, kOnlyBlock = 0x81 };
constexpr std::size_t kCardBlockSize = 192;

std::array<BYTE, kSm3DigestSize> QK_SoftGetZ(const BYTE* id, DWORD idLength, ByteView x, ByteView y)
{
    requireArgument(id && idLength != 0);
    require(idLength <= kLongestId, ERROR_NOT_ENOUGH_MEMORY);

    std::array<BYTE, kCurveParameters.size() / 2> curve{};
    QK_HexToBin(kCurveParameters, curve);
    std::array<BYTE, kSm3DigestSize> z{};
    QK_SM3Digest(concatenate({QK_WordToBytes(idLength * 8), {id, idLength}, curve, x, y}), z);
    return z;
}

BlockType blockType(bool isFirst, bool isLast)
{
    if (isFirst)
        return isLast ? kOnlyBlock : kFirstBlock;
    return isLast ? kLastBlock : kMiddleBlock;
}

}  // namespace

DWORD QKAPI QKGetZ(HANDLE hCard, const mn_SM2_pub_st* pmn_SM2_pub_st, const BYTE* pbData, DWORD dwIDLen,
                   BYTE* pbZData, DWORD* pdwZDataLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pmn_SM2_pub_st || !pdwZDataLen)
        return ERROR_INVALID_PARAMETER;
    const ByteView x = numberIn(pmn_SM2_pub_st->XCoordinate);
    const ByteView y = numberIn(pmn_SM2_pub_st->YCoordinate);
    call.trace("pmn_SM2_pub_st->XCoordinate [in] = %s", Hex{x});
    call.trace("pmn_SM2_pub_st->YCoordinate [in] = %s", Hex{y});
    call.trace("pbData [in] = %s", hexUpTo(kLongestId, pbData, dwIDLen));
    call.traceNumber("dwIDLen [in] = %d , 0x%08x", dwIDLen);
    call.traceNumber("*pdwZDataLen [in] = %d , 0x%08x", *pdwZDataLen);

    OutputBuffer output{pbZData, *pdwZDataLen};
    call.run([&] {
        QK_CheckHandle(hCard);
        if (output.hasRoomFor(kSm3DigestSize))
            output.deliver(QK_SoftGetZ(pbData, dwIDLen, x, y));
    });
    // Only a call that ends without a value has closing lines.
    if (!output.delivered().empty())
        return call.result();

    if (pbZData)
        call.trace("pbZData [out] = %s", Hex{output.delivered()});
    call.traceNumber("*pdwZDataLen [out] = %d , 0x%08x", *pdwZDataLen);
    return call.finish(ApiCall::kResultLineWithCr);
}

DWORD QKAPI QKHashDataSM3(HANDLE hCard, const BYTE* pbData, DWORD dwDataLen, BYTE* bHash, DWORD* pdwHashLen)
{
    return resultOf([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        requireArgument(pbData && dwDataLen != 0 && bHash && pdwHashLen);
        forEachChunk(dwDataLen, kCardBlockSize, [&](std::size_t offset, std::size_t length) {
            const BlockType type = blockType(offset == 0, offset + length == dwDataLen);
            check(ZOR_SM3Digest(card.device, type, pbData + offset, static_cast<DWORD>(length), bHash,
                                pdwHashLen));
        });
        require(*pdwHashLen == kSm3DigestSize, QK_ERR_CARD_RESPONSE);
    });
}
