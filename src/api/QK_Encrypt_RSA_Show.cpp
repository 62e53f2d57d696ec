#include "api/QK_Encrypt_RSA_Show.h"

#include "CosAPI/Exchange.h"
#include "base/Failure.h"

namespace qk {
namespace {

enum ShowBlock : BYTE { kLastBlock = 0x00, kOnlyBlock = 0x01, kMiddleBlock = 0x02, kFirstBlock = 0x03 };
constexpr std::size_t kBlockSize = 224;
constexpr std::size_t kLongestSignature = 512;

Reply show(HANDLE device, ShowBlock block, ByteView data)
{
    return exchange(device, Apdu{0x80, 0x4E, BYTE{block}, 0x00}.data({data}), 1024);
}

}  // namespace

void showInBlocks(HANDLE device, ByteView data)
{
    if (data.size() <= kBlockSize) {
        show(device, kOnlyBlock, data).expectSuccess();
        return;
    }
    forEachChunk(data.size(), kBlockSize, [&](std::size_t offset, std::size_t length) {
        const ShowBlock later = offset + length == data.size() ? kLastBlock : kMiddleBlock;
        show(device, offset == 0 ? kFirstBlock : later, data.subspan(offset, length)).expectSuccess();
    });
}

SecretBytes QK_GetDisplaySignature(HANDLE device, DWORD privateKeyId)
{
    Reply reply = exchange(device, Apdu{0x80, 0xC6}.word(privateKeyId).byte(0xFF), 5120);
    if (reply.statusWord() != status::kMoreData)
        reply.failOnUnconfirmed().failOnMissingRight().expectSuccess();
    require(!reply.data().empty(), QK_ERR_CARD_RESPONSE);
    return concatenate({reply.data()});
}

SecretBytes QK_ShowAndSign(HANDLE device, DWORD privateKeyId, ByteView data)
{
    // Whatever the card says to a repeated show, its answer to the signature command decides.
    show(device, kOnlyBlock, data);
    SecretBytes signature = QK_GetDisplaySignature(device, privateKeyId);
    require(signature.size() <= kLongestSignature, ERROR_NOT_ENOUGH_MEMORY);
    return signature;
}

}  // namespace qk
