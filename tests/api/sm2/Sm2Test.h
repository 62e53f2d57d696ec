// SM2 on a simulated token, with libcrypto as the other party.
#pragma once

#include "api/sm2/Records.h"
#include "support/ReferenceSm2.h"
#include "support/TokenFixture.h"

namespace qk::test {

constexpr const char* kContainer = "keys";
constexpr WORD kContainerDf = 0x6F04;

inline const Bytes kMessage = bytesOf("message digest");

// From the records back to the card's forms.
Bytes pointIn(const mn_SM2_pub_st& key);
Bytes signatureIn(const mn_SM2_sign_st& signature);
Bytes ciphertextIn(const mn_SM2_Pub_Crypto_st& ciphertext);

/// Formats the token, verifies the user PIN and creates kContainer, which takes slot 0.
void prepare(Token& token);

/// Generates the signature key pair of kContainer, and returns its point.
Bytes generateKeyPair(const Token& token);

class Sm2Test : public TokenFixture {
protected:
    Sm2Test() { prepare(*this); }

    /// E of kMessage for a public key, as a caller computes it.
    Bytes digestFor(const Bytes& point);

    Bytes exportedPoint(DWORD keySpec);
    Bytes decryptedByContainer(DWORD keySpec, const Bytes& ciphertext);
    DWORD containerParameter();

    const ReferenceSm2 reference_;
};

}  // namespace qk::test
