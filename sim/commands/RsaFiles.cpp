#include "sim/commands/RsaFiles.h"

namespace qk::sim {
namespace {

/// A 2048-bit key is its bare numbers. A 1024-bit key has a header, and before each number a tag, the length
/// of what follows and a zero byte.
struct Layout {
    std::size_t fileSize1024;
    std::size_t fileSize2048;
    std::array<BYTE, 8> header;

    BYTE tag() const { return header.front(); }
};

constexpr Layout kPublicLayout{146, 260, {0xC1, 0x06, 0xC0, 0x08, 0x13, 0x00, 0x00, 0x02}};
constexpr Layout kPrivateLayout{343, 640, {0xC2, 0x06, 0xC1, 0x08, 0x13, 0x00, 0x00, 0x05}};

std::size_t modulusSizeOf(const Layout& layout, View content)
{
    require(content.size() == layout.fileSize1024 || content.size() == layout.fileSize2048, kWrongFileType);
    return content.size() == layout.fileSize1024 ? kRsa1024 : kRsa2048;
}

Bytes prefixOf(const Layout& layout, std::size_t numberSize)
{
    return {layout.tag(), static_cast<BYTE>(1 + numberSize), 0};
}

/// Reads a key file's numbers in their order.
class Numbers {
public:
    Numbers(const Layout& layout, View content)
        : layout_{layout}, fields_{content}, modulusSize_{modulusSizeOf(layout, content)}
    {
        skip(layout.header);
    }

    std::size_t modulusSize() const { return modulusSize_; }

    Bytes next(std::size_t size)
    {
        skip(prefixOf(layout_, size));
        return copyOf(fields_.take(size));
    }

private:
    void skip(View framing)
    {
        if (modulusSize_ == kRsa1024)
            require(equal(fields_.take(framing.size()), framing), kBadData);
    }

    const Layout& layout_;
    Fields fields_;
    std::size_t modulusSize_;
};

Bytes encode(const Layout& layout, std::size_t modulusSize, std::initializer_list<View> numbers)
{
    if (modulusSize == kRsa2048)
        return join(numbers);
    Bytes content = copyOf(layout.header);
    for (const View number : numbers)
        append(content, join({prefixOf(layout, number.size()), number}));
    return content;
}

}  // namespace

RsaPublicKey decodePublicKey(View content)
{
    Numbers numbers{kPublicLayout, content};
    return {numbers.next(numbers.modulusSize()), numbers.next(kExponentSize)};
}

RsaPrivateKey decodePrivateKey(View content)
{
    Numbers numbers{kPrivateLayout, content};
    const std::size_t half = numbers.modulusSize() / 2;
    return {numbers.next(half), numbers.next(half), numbers.next(half), numbers.next(half),
            numbers.next(half)};
}

RsaPublicKey rsaPublicKey(Card& card, WORD id)
{
    return decodePublicKey(keyPairFile(card, id, KeyHalf::publicKey, Right::use).content);
}

RsaPrivateKey rsaPrivateKey(Card& card, WORD id)
{
    return decodePrivateKey(keyPairFile(card, id, KeyHalf::privateKey, Right::use).content);
}

std::size_t modulusSizeOf(const KeyPairFiles& files)
{
    const std::size_t size = modulusSizeOf(kPublicLayout, files.publicFile.content);
    require(size == modulusSizeOf(kPrivateLayout, files.privateFile.content), kWrongFileType);
    return size;
}

void store(const RsaKeyPair& pair, const KeyPairFiles& files)
{
    const auto& [n, e] = pair.publicKey;
    const auto& [q, p, qInverse, dq, dp] = pair.privateKey;
    files.publicFile.content = encode(kPublicLayout, n.size(), {n, e});
    files.privateFile.content = encode(kPrivateLayout, n.size(), {q, p, qInverse, dq, dp});
}

}  // namespace qk::sim
