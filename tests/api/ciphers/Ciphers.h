// The keys, the streams and the expected values that the cipher tests share.
#pragma once

#include "support/ReferenceCipher.h"
#include "support/TokenFixture.h"

namespace qk::test {

inline const Bytes kKey = pattern(32, 0xA0);
inline const Bytes kIv = pattern(16, 0x40);

/// What an output holds before the call.
constexpr BYTE kUntouched = 0xEE;

inline Bytes front(const Bytes& bytes, std::size_t length)
{
    return join({std::span{bytes}.first(length)});
}

inline Bytes behind(const Bytes& bytes, std::size_t offset)
{
    return join({std::span{bytes}.subspan(offset)});
}

/// As many bytes of kKey as the type takes.
QK_KEYINFO keyOfType(DWORD keyType, DWORD useRight = MN_NEEDNT_PIN);

/// What a stream is asked for, and the cipher that it has to run: libcrypto's name for it, or one of
/// "SM1-ECB", "SM1-CBC" and "SSF33-ECB".
struct Cipher {
    DWORD algorithm;
    DWORD mode;
    DWORD keyBits;
    std::string name;
};

inline const Cipher kDes{QK_ALG_DES, ECB_MODE, 64, "DES-ECB"};
inline const Cipher kDesCbc{QK_ALG_DES, CBC_MODE, 64, "DES-CBC"};
inline const Cipher kRc2Cbc{QK_ALG_RC2, CBC_MODE, 128, "RC2-CBC"};
inline const Cipher kRc4{QK_ALG_RC4, CRYPT_MODE_CTS, 128, "RC4"};
inline const Cipher kSm4{QK_ALG_SM4_ECB, ECB_MODE, 128, "SM4-ECB"};
inline const Cipher kSm4Cbc{QK_ALG_SM4_CBC, CBC_MODE, 128, "SM4-CBC"};
inline const Cipher kSm1{QK_ALG_SM1, ECB_MODE, 256, "SM1-ECB"};
inline const Cipher kSm1Cbc{QK_ALG_SM1, CBC_MODE, 256, "SM1-CBC"};
inline const Cipher kSsf33{QK_ALG_SSF33, ECB_MODE, 128, "SSF33-ECB"};

/// A context, and all that it has delivered. Only a finish that succeeds frees it.
class Stream {
public:
    Stream(HANDLE hCard, const Cipher& cipher, DWORD direction, const Bytes& key = kKey,
           const Bytes& iv = kIv);

    DWORD update(const Bytes& input, bool inPlace = false);
    DWORD finish();

    /// Feeds the input in one piece, finishes, and returns the whole output.
    Bytes complete(const Bytes& input);

    HANDLE handle() const { return context_; }
    const Bytes& output() const { return output_; }

private:
    DWORD keep(DWORD result, const Bytes& buffer, DWORD length);

    HANDLE hCard_;
    HANDLE context_ = nullptr;
    Bytes output_;
};

class CipherTest : public TokenFixture {
protected:
    /// Under kKey and kIv. The token's own ciphers come from its card commands, the others from libcrypto.
    Bytes encrypted(const Cipher& cipher, const Bytes& plaintext, Padding padding = Padding::pkcs5);
};

}  // namespace qk::test
