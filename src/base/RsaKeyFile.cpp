#include "base/RsaKeyFile.h"

#include "base/Failure.h"

namespace qk {
namespace {

// The files of a 1024-bit key are tagged: a header that counts the numbers, then for each number its tag,
// its length and a zero byte. Those of a 2048-bit key hold the bare numbers.
constexpr BYTE kPublicHeader[] = {0xC1, 0x06, 0xC0, 0x08, 0x13, 0x00, 0x00, 0x02};
constexpr BYTE kModulusTag[] = {0xC1, 0x81, 0x00};
constexpr BYTE kExponentTag[] = {0xC1, 0x05, 0x00};
constexpr BYTE kPrivateHeader[] = {0xC2, 0x06, 0xC1, 0x08, 0x13, 0x00, 0x00, 0x05};
constexpr BYTE kPartTag[] = {0xC2, 0x41, 0x00};

}  // namespace

const RsaKeySize* findRsaKeySize(DWORD RsaKeySize::*field, std::size_t value) noexcept
{
    for (const RsaKeySize* size : {&kRsa1024, &kRsa2048}) {
        if (size->*field == value)
            return size;
    }
    return nullptr;
}

SecretBytes RsaPubKeyFile(const RsaPublicParts& key)
{
    const RsaKeySize* size = findRsaKeySize(&RsaKeySize::modulusLength, key.modulus.size());
    requireArgument(size && key.exponent.size() == kRsaExponentLength);
    if (size == &kRsa2048)
        return concatenate({key.modulus, key.exponent});
    return concatenate({kPublicHeader, kModulusTag, key.modulus, kExponentTag, key.exponent});
}

SecretBytes RsaPriKeyFile(const RsaCrtParts& key)
{
    for (const ByteView part : {key.p, key.dp, key.dq, key.qinv})
        requireArgument(part.size() == key.q.size());
    if (key.q.size() == kRsa2048.crtPartLength())
        return concatenate({key.q, key.p, key.qinv, key.dq, key.dp});

    requireArgument(key.q.size() == kRsa1024.crtPartLength());
    return concatenate({kPrivateHeader, kPartTag, key.q, kPartTag, key.p, kPartTag, key.qinv, kPartTag,
                        key.dq, kPartTag, key.dp});
}

RsaPublicParts partsOfRsaPubKeyFile(ByteView file) noexcept
{
    const ByteView exponent = file.last(kRsaExponentLength);
    if (file.size() == kRsa2048.publicFileSize)
        return {file.first(kRsa2048.modulusLength), exponent};
    return {file.subspan(sizeof kPublicHeader + sizeof kModulusTag, kRsa1024.modulusLength), exponent};
}

}  // namespace qk
