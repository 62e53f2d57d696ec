#define OPENSSL_SUPPRESS_DEPRECATED

#include "base/Des.h"

#include "base/Failure.h"

#include <openssl/des.h>

namespace qk {
namespace {

const_DES_cblock* blockAt(const BYTE* bytes)
{
    return reinterpret_cast<const_DES_cblock*>(const_cast<BYTE*>(bytes));
}

}  // namespace

DWORD QK_DesEcb(ByteView input, ByteView key, DWORD direction, BYTE* output) noexcept
{
    if (input.size() % kDesBlockSize != 0 || (key.size() != 8 && key.size() != 16 && key.size() != 24))
        return QK_ERR_ARGUMENT_RANGE;
    if (!input.empty() && direction != ENCRYPT_MODE && direction != DECRYPT_MODE)
        return QK_ERR_ARGUMENT_RANGE;

    // A shorter key repeats: K1 K2 K1 is two-key triple DES, and K1 K1 K1 is single DES.
    Wiped<std::array<DES_key_schedule, 3>> schedules;
    for (std::size_t i = 0; i < schedules.size(); ++i)
        DES_set_key_unchecked(blockAt(&key[i * kDesBlockSize % key.size()]), &schedules[i]);

    for (std::size_t offset = 0; offset < input.size(); offset += kDesBlockSize) {
        DES_ecb3_encrypt(blockAt(&input[offset]), blockAt(output + offset), &schedules[0], &schedules[1],
                         &schedules[2], direction == ENCRYPT_MODE ? DES_ENCRYPT : DES_DECRYPT);
    }
    return ERROR_SUCCESS;
}

DesBlock desBlock(ByteView block, ByteView key, DWORD direction)
{
    DesBlock result;
    require(block.size() == result.size(), QK_ERR_ARGUMENT_RANGE);
    check(QK_DesEcb(block, key, direction, result.data()));
    return result;
}

}  // namespace qk
