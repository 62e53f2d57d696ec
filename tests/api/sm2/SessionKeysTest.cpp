#include "api/sm2/Sm2Test.h"

namespace qk::test {
namespace {

using SessionKeys = Sm2Test;

/// One side of a key agreement, once it has begun.
struct Party {
    explicit Party(const Token& token)
        : hCard{token.hCard()}, key{as<mn_SM2_pub_st>(leftAligned(generateKeyPair(token)))}
    {
        BYTE agreementData[16];
        DWORD length = 0;
        EXPECT_EQ(QKSM2KeyAgreementInit(hCard, kContainer, &temporaryKey, 0, agreementData, &length),
                  ERROR_SUCCESS);
    }

    DWORD agreeWith(const Party& peer, DWORD keyType, DWORD isSender) const
    {
        return QKSM2KeyAgreement(hCard, keyType, isSender, kContainer, &peer.key, &peer.temporaryKey, 0, 0);
    }

    HANDLE hCard;
    mn_SM2_pub_st key;
    mn_SM2_pub_st temporaryKey{};
};

TEST_F(SessionKeys, TwoTokensAgreeOnOneKey)
{
    Token peer{{}, 1};
    prepare(peer);
    for (const DWORD keyType : {MN_SSF33_KEY, MN_SCB2_KEY}) {
        const Party initiator{*this};
        const Party responder{peer};
        EXPECT_EQ(initiator.agreeWith(responder, keyType, 1), ERROR_SUCCESS);
        EXPECT_EQ(responder.agreeWith(initiator, keyType, 0), ERROR_SUCCESS);
    }

    const sim::CipherKeys agreed = card().session.keys;
    EXPECT_EQ(agreed.ssf33.size(), 16U);
    EXPECT_EQ(agreed.sm1.size(), 32U);
    EXPECT_EQ(peer.card().session.keys, agreed);
}

TEST_F(SessionKeys, AKeyComesFromLibcryptoAndGoesBack)
{
    const Bytes sessionKey = pattern(16, 0x30);
    const Bytes incoming = slice(ReferenceSm2{generateKeyPair(*this)}.encrypt(sessionKey), 1, 112);
    for (const DWORD keyType : {MN_SSF33_KEY, MN_SM4_KEY})
        ASSERT_EQ(QKSM2ImportSessionKey(hCard(), keyType, kContainer, incoming.data(), 112), ERROR_SUCCESS);
    EXPECT_EQ(card().session.keys, (sim::CipherKeys{{}, sessionKey, sessionKey}));

    const auto recipient = as<mn_SM2_pub_st>(leftAligned(reference_.point()));
    Bytes outgoing(112);
    DWORD length = lengthOf(outgoing);
    ASSERT_EQ(QKSM2ExportSessionKey(hCard(), MN_SSF33_KEY, &recipient, outgoing.data(), &length),
              ERROR_SUCCESS);
    EXPECT_EQ(reference_.decrypt(join({Bytes{0x04}, outgoing})), sessionKey);
}

}  // namespace
}  // namespace qk::test
