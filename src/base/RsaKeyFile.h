// The layouts of the token's RSA key files. Numbers are big-endian and right-aligned.
#pragma once

#include "base/Bytes.h"

namespace qk {

/// One of the two key lengths that a token takes.
struct RsaKeySize {
    DWORD bits;
    DWORD keyType;  ///< the mode of ZOR_GenRSA
    DWORD modulusLength;
    DWORD publicFileSize;
    DWORD privateFileSize;

    constexpr DWORD crtPartLength() const noexcept { return modulusLength / 2; }
};

inline constexpr RsaKeySize kRsa1024{1024, 1, 128, 146, 343};
inline constexpr RsaKeySize kRsa2048{2048, 2, 256, 260, 640};
constexpr std::size_t kRsaExponentLength = 4;

/// The size that has `value` in a field, as in `findRsaKeySize(&RsaKeySize::bits, 2048)`; else null.
const RsaKeySize* findRsaKeySize(DWORD RsaKeySize::*field, std::size_t value) noexcept;

struct RsaPublicParts {
    ByteView modulus;
    ByteView exponent;
};

struct RsaCrtParts {
    ByteView p, q, dp, dq, qinv;
};

// Both builders refuse, as an invalid argument, parts that do not have the exact lengths of one key size.
SecretBytes RsaPubKeyFile(const RsaPublicParts& key);
SecretBytes RsaPriKeyFile(const RsaCrtParts& key);

/// The numbers in a public key file of one of the two sizes. Its tags are not examined.
RsaPublicParts partsOfRsaPubKeyFile(ByteView file) noexcept;

}  // namespace qk
