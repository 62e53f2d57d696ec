#include "api/QK_Encrypt_Contexts.h"

#include "api/QK_Encrypt_Evp.h"
#include "api/QK_Encrypt_StoredKeys.h"
#include "base/Conversions.h"
#include "base/Failure.h"
#include "platform/CriticalSection.h"
#include "softcrypto/SM4.h"

#include <qk/ciphers.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace qk {
namespace {

/// How many of `total` bytes can go out when the last block, whole or not, is held back.
std::size_t allButLastBlock(std::size_t total, std::size_t blockSize)
{
    return total == 0 ? 0 : (total - 1) / blockSize * blockSize;
}

/// DES, RC2 and RC4.
class EvpStream final : public QK_SYMCTX {
public:
    explicit EvpStream(const StreamParameters& given)
        : QK_SYMCTX{given.direction},
          cipher_{QK_GetEvpCipher(given.algorithm, given.mode, given.keyBits), given.direction, given.key,
                  given.iv}
    {}

    std::size_t updateLength(std::size_t inputLength) const noexcept override
    {
        const std::size_t total = heldCount_ + inputLength;
        const std::size_t blockSize = cipher_.blockSize();
        return encrypts() || blockSize == 1 ? total - total % blockSize : allButLastBlock(total, blockSize);
    }

    void update(HANDLE, ByteView input, BYTE* output) override
    {
        const std::size_t expected = updateLength(input.size());
        const SecretBytes ready = cipher_.update(input);
        require(ready.size() == expected, QK_ERR_GENERAL);
        copyInto({output, expected}, ready);
        heldCount_ += input.size() - expected;
    }

    void finish(HANDLE, BYTE* output, DWORD& length) override
    {
        const std::optional<SecretBytes> rest = cipher_.finish();
        if (!rest)
            endWith(QK_ERR_GENERAL);
        copyInto({output, kFinalSize}, *rest);
        length = lengthOf(*rest);
    }

private:
    EvpCipher cipher_;
    std::size_t heldCount_ = 0;
};

/// A cipher of 16-byte blocks for which the buffering, the chaining and the padding are done here. The last
/// 1 to 16 bytes are always held back, so that finish has a block to pad or to unpad.
class BlockStream : public QK_SYMCTX {
public:
    std::size_t updateLength(std::size_t inputLength) const noexcept final
    {
        return allButLastBlock(heldCount_ + inputLength, kBlockSize);
    }

    void update(HANDLE hCard, ByteView input, BYTE* output) final
    {
        requireUsable(hCard);
        const ByteSpan blocks{output, updateLength(input.size())};
        if (blocks.empty()) {
            hold(input);
            return;
        }

        // The blocks are lined up in the output and turned there, so the output may be the input.
        const Block front = held_;
        const std::size_t frontCount = std::exchange(heldCount_, 0);
        hold(input.subspan(blocks.size() - frontCount));
        std::memmove(output + frontCount, input.data(), blocks.size() - frontCount);
        std::copy_n(front.begin(), frontCount, output);

        Block lastInput;
        copyInto(lastInput, blocks.last(kBlockSize));
        if (const DWORD result = resultOf([&] { transform(hCard, blocks); })) {
            wipe(blocks.data(), blocks.size());
            fail(result);
        }
        copyInto(chainingValue_, encrypts() ? blocks.last(kBlockSize) : lastInput);
    }

    void finish(HANDLE hCard, BYTE* output, DWORD& length) final
    {
        // No key and no token can mend a decryption that ends on a part of a block.
        if (!encrypts() && heldCount_ != kBlockSize)
            endWith(QK_ERR_GENERAL);
        requireUsable(hCard);
        if (!encrypts()) {
            Block last = held_;
            transform(hCard, last);
            if (const DWORD result = resultOf([&] { unpad(last, output, length); }))
                endWith(result);
            return;
        }

        const std::size_t padding = kBlockSize - heldCount_ % kBlockSize;
        SecretBytes last(heldCount_ + padding, lowByte(padding));
        copyInto(last, ByteView{held_}.first(heldCount_));
        transform(hCard, last);
        copyInto({output, kFinalSize}, last);
        length = lengthOf(last);
    }

protected:
    static constexpr std::size_t kBlockSize = 16;
    using Block = Secret<kBlockSize>;

    BlockStream(const StreamParameters& given, DWORD keyBits)
        : QK_SYMCTX{given.direction}, key_{concatenate({given.key})}
    {
        requireArgument(given.keyBits == keyBits);
        copyFrontInto(chainingValue_, given.iv);
    }

    /// Fails, before anything changes, when the stream cannot go on.
    virtual void requireUsable(HANDLE) const {}

    /// Turns whole blocks in place, in CBC from the chaining value.
    virtual void transform(HANDLE hCard, ByteSpan blocks) const = 0;

    /// Delivers the last block without its padding, of which only the last byte is looked at.
    virtual void unpad(const Block& last, BYTE* output, DWORD& length) const = 0;

    SecretBytes key_;
    Block chainingValue_;

private:
    void hold(ByteView bytes)
    {
        copyInto(ByteSpan{held_}.subspan(heldCount_), bytes);
        heldCount_ += bytes.size();
    }

    Block held_;
    std::size_t heldCount_ = 0;
};

class Sm4Stream final : public BlockStream {
public:
    explicit Sm4Stream(const StreamParameters& given)
        : BlockStream{given, 128}, isChained_{given.algorithm == QK_ALG_SM4_CBC}
    {}

private:
    void transform(HANDLE, ByteSpan blocks) const override
    {
        DWORD length = 0;
        check(isChained_ ? QK_SoftSM4CbcCrypt(key_, chainingValue_, blocks, direction_, blocks.data(), length)
                         : QK_SoftSM4EcbCrypt(key_, blocks, direction_, blocks.data(), length));
    }

    void unpad(const Block& last, BYTE* output, DWORD& length) const override
    {
        length = 0;
        requireArgument(last.back() <= kBlockSize);
        length = kBlockSize - last.back();
        std::fill(std::copy_n(last.begin(), length, output), output + kBlockSize, 0);
    }

    bool isChained_;
};

/// SM1 and SSF33. In ECB they run on the token's stored key; SM1 in CBC loads its key with every call.
class TokenStream final : public BlockStream {
public:
    TokenStream(HANDLE hCard, const StreamParameters& given, DWORD keyType, DWORD keyBits)
        : BlockStream{given, keyBits},
          keyType_{keyType},
          isChained_{keyType == MN_SCB2_KEY && given.mode == CBC_MODE}
    {
        check(QKWriteKey(hCard, keyInfo()));
    }

private:
    QK_KEYINFO keyInfo() const noexcept
    {
        return {keyType_, 0, key_.data(), lengthOf(key_), MN_NEEDNT_PIN, 0};
    }

    void requireUsable(HANDLE hCard) const override
    {
        require(isChained_ || stored_keys::isStored(QK_CheckHandle(hCard), keyType_, key_), QK_ERR_GENERAL);
    }

    void transform(HANDLE hCard, ByteSpan blocks) const override
    {
        const QK_KEYINFO key = keyInfo();
        BYTE* data = blocks.data();
        DWORD length = lengthOf(blocks);
        check(isChained_
                  ? QKSCB2Cbc(hCard, &key, chainingValue_.data(), direction_, data, length, data, &length)
                  : QKSymEcb(hCard, keyType_, direction_, data, length, data));
    }

    void unpad(const Block& last, BYTE* output, DWORD& length) const override
    {
        require(last.back() != 0 && last.back() <= kBlockSize, QK_ERR_CRYPT_FAILED);
        length = kBlockSize - last.back();
        std::copy_n(last.begin(), length, output);
    }

    DWORD keyType_;
    bool isChained_;
};

platform::CriticalSection g_aliveLock;
/// The contexts alive, by their handles: numbers that are not handed out again for as long as the process can
/// count, as the address of a freed context would be, so that a stale handle reaches no other caller's
/// stream.
std::unordered_map<std::uintptr_t, std::unique_ptr<QK_SYMCTX>> g_alive;
std::uintptr_t g_lastHandle = 0;

std::unique_ptr<QK_SYMCTX> newStreamContext(HANDLE hCard, const StreamParameters& parameters)
{
    switch (parameters.algorithm) {
    case QK_ALG_SM1:
        return std::make_unique<TokenStream>(hCard, parameters, MN_SCB2_KEY, 256);
    case QK_ALG_SSF33:
        return std::make_unique<TokenStream>(hCard, parameters, MN_SSF33_KEY, 128);
    case QK_ALG_SM4_ECB:
    case QK_ALG_SM4_CBC:
        return std::make_unique<Sm4Stream>(parameters);
    default:
        return std::make_unique<EvpStream>(parameters);
    }
}

}  // namespace

HANDLE makeStreamContext(HANDLE hCard, const StreamParameters& parameters)
{
    std::unique_ptr<QK_SYMCTX> context = newStreamContext(hCard, parameters);
    const std::scoped_lock lock{g_aliveLock};
    do
        ++g_lastHandle;
    while (g_lastHandle == 0 || g_alive.contains(g_lastHandle));
    g_alive.emplace(g_lastHandle, std::move(context));
    // A number, which the caller holds as a pointer that points nowhere.
    return std::bit_cast<HANDLE>(g_lastHandle);
}

QK_SYMCTX* findStreamContext(HANDLE handle) noexcept
{
    const std::scoped_lock lock{g_aliveLock};
    const auto found = g_alive.find(std::bit_cast<std::uintptr_t>(handle));
    return found == g_alive.end() ? nullptr : found->second.get();
}

void endStreamContext(HANDLE handle) noexcept
{
    std::unique_ptr<QK_SYMCTX> ended;
    const std::scoped_lock lock{g_aliveLock};
    if (const auto found = g_alive.find(std::bit_cast<std::uintptr_t>(handle)); found != g_alive.end()) {
        ended = std::move(found->second);
        g_alive.erase(found);
    }
}

}  // namespace qk
