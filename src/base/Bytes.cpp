#include "base/Bytes.h"

#include "base/Failure.h"

#include <openssl/crypto.h>

namespace qk {

void wipe(void* memory, std::size_t size) noexcept
{
    if (size != 0)
        OPENSSL_cleanse(memory, size);
}

SecretBytes concatenate(std::initializer_list<ByteView> parts)
{
    std::size_t size = 0;
    for (const ByteView part : parts)
        size += part.size();

    SecretBytes whole(size);
    auto next = whole.begin();
    for (const ByteView part : parts)
        next = std::copy(part.begin(), part.end(), next);
    return whole;
}

void copyInto(ByteSpan field, ByteView bytes)
{
    requireArgument(bytes.size() <= field.size());
    std::copy(bytes.begin(), bytes.end(), field.begin());
}

}  // namespace qk
