// Between the SM2 records of the interface and the forms that the card takes.
#pragma once

#include "base/Bytes.h"

#include <qk/sm2.h>

namespace qk {

constexpr std::size_t kSm2NumberSize = 32;
constexpr std::size_t kSm2PointSize = 1 + 2 * kSm2NumberSize;
constexpr std::size_t kSm2SignatureSize = 2 * kSm2NumberSize;
constexpr std::size_t kLongestSm2Plaintext = sizeof(mn_SM2_Pub_Crypto_st::Cipher);

/// The room for the result of an encryption or a decryption with a caller's key.
constexpr std::size_t kCallerKeyReplyCapacity = 1024;

/// Which half of a 64-byte field holds the number.
enum class Placement { right, left };

template <class Byte>
std::span<Byte> numberIn(Byte (&field)[2 * kSm2NumberSize], Placement placement = Placement::right) noexcept
{
    return {placement == Placement::left ? field : field + kSm2NumberSize, kSm2NumberSize};
}

/// 04, x, y.
SecretBytes pointOf(const mn_SM2_pub_st& key, Placement placement = Placement::right);

/// The reverse, from at least kSm2PointSize bytes; the first is not examined.
void storePoint(ByteView point, mn_SM2_pub_st& key, Placement placement = Placement::right);

/// What a card command delivers into a buffer of the library's.
class CardOutput {
public:
    explicit CardOutput(std::size_t capacity) : bytes_(capacity), length_{lengthOf(bytes_)} {}

    BYTE* buffer() noexcept { return bytes_.data(); }
    DWORD* length() noexcept { return &length_; }

    /// All that came; fewer bytes than `least` are QK_ERR_CARD_RESPONSE.
    ByteView atLeast(std::size_t least) const;

private:
    SecretBytes bytes_;
    DWORD length_;
};

/// Whether the signature command can carry the digest.
bool isSignableDigest(const BYTE* digest, DWORD length) noexcept;

/// Has a private key EF sign the digest. Returns the command's result; a reply that is too short is thrown.
DWORD signWithKeyFile(HANDLE device, DWORD keyId, const BYTE* digest, DWORD digestLength,
                      mn_SM2_sign_st& signature);

bool hasValidLength(const mn_SM2_Pub_Crypto_st& ciphertext) noexcept;

/// Has a private key EF decrypt a ciphertext of a valid length.
SecretBytes decryptWithKeyFile(HANDLE device, DWORD keyId, const mn_SM2_Pub_Crypto_st& ciphertext,
                               std::size_t replyCapacity);

/// Has a public key EF encrypt.
void encryptWithKeyFile(HANDLE device, DWORD keyId, ByteView plaintext, mn_SM2_Pub_Crypto_st& ciphertext);

}  // namespace qk
