#include "api/ciphers/Ciphers.h"

namespace qk::test {

QK_KEYINFO keyOfType(DWORD keyType, DWORD useRight)
{
    constexpr DWORD kLengths[] = {0, 8, 16, 16, 32, 16, 16};
    return {keyType, 0, kKey.data(), kLengths[keyType], useRight, 0};
}

Stream::Stream(HANDLE hCard, const Cipher& cipher, DWORD direction, const Bytes& key, const Bytes& iv)
    : hCard_{hCard}
{
    EXPECT_EQ(QKSymInit(hCard, cipher.algorithm, front(key, cipher.keyBits / 8).data(), cipher.keyBits,
                        iv.data(), lengthOf(iv), nullptr, 0, cipher.mode, direction, &context_),
              ERROR_SUCCESS);
}

DWORD Stream::update(const Bytes& input, bool inPlace)
{
    Bytes buffer = join({inPlace ? input : Bytes(input.size()), Bytes(16)});
    DWORD length = lengthOf(buffer);
    const BYTE* source = inPlace ? buffer.data() : input.data();
    const DWORD result = QKSymUpdate(hCard_, context_, source, lengthOf(input), buffer.data(), &length);
    return keep(result, buffer, length);
}

DWORD Stream::finish()
{
    Bytes buffer(32);
    DWORD length = lengthOf(buffer);
    const DWORD result = QKSymFinal(hCard_, context_, buffer.data(), &length);
    return keep(result, buffer, length);
}

Bytes Stream::complete(const Bytes& input)
{
    EXPECT_EQ(update(input), ERROR_SUCCESS);
    EXPECT_EQ(finish(), ERROR_SUCCESS);
    return output_;
}

DWORD Stream::keep(DWORD result, const Bytes& buffer, DWORD length)
{
    if (result == ERROR_SUCCESS)
        output_ = join({output_, front(buffer, length)});
    return result;
}

Bytes CipherTest::encrypted(const Cipher& cipher, const Bytes& plaintext, Padding padding)
{
    const Bytes key = front(kKey, cipher.keyBits / 8);
    const bool isSm1 = cipher.name.starts_with("SM1");
    if (!isSm1 && !cipher.name.starts_with("SSF33"))
        return referenceEncrypt(cipher.name.c_str(), join({key, Bytes(16)}), kIv, plaintext, padding);

    const BYTE missing = padding == Padding::none ? 0 : 16 - plaintext.size() % 16;
    const Bytes blocks = join({plaintext, Bytes(missing, missing)});
    const DWORD mode = cipher.name.ends_with("CBC") ? CBC_MODE : ECB_MODE;
    Bytes ciphertext(blocks.size());
    DWORD length = 0;
    EXPECT_EQ((isSm1 ? ZOR_SM1ImportKey : ZOR_SSF33ImportKey)(hDev(), key.data(), lengthOf(key)),
              ERROR_SUCCESS);
    EXPECT_EQ((isSm1 ? ZOR_SM1Enc : ZOR_SSF33Enc)(hDev(), 0, mode, kIv.data(), blocks.data(),
                                                  lengthOf(blocks), ciphertext.data(), &length),
              ERROR_SUCCESS);
    return ciphertext;
}

}  // namespace qk::test
