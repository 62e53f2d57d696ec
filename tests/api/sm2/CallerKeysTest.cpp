/*
 * Signs, verifies, encrypts and decrypts on the simulated card with keys that the caller passes
 * in, and has libcrypto do the opposite step. Both key records come from the same reference pair,
 * so either side can check what the other has made. After a test, the fixture looks for temporary
 * key files left on the card.
 */
#include "api/sm2/Sm2Test.h"

namespace qk::test {
namespace {

class CallerKeys : public Sm2Test {
protected:
    // These are the files that signing, verification, decryption and encryption create for the
    // caller's key, in that order. They must be gone after the failing calls too.
    void TearDown() override
    {
        sim::Card snapshot = card();
        for (const WORD temporary : {0x7F3A, 0x7F4A, 0x7F6A, 0x7F7A})
            EXPECT_FALSE(snapshot.file(kContainerDf, temporary)) << std::hex << temporary;
    }

    const mn_SM2_pub_st publicKey_ = as<mn_SM2_pub_st>(rightAligned(reference_.point()));
    const mn_SM2_pri_st privateKey_ = as<mn_SM2_pri_st>(privateRecord(reference_.privateKey()));
};

TEST_F(CallerKeys, SignaturesCrossToLibcryptoAndBack)
{
    // The card gets a digest and the reference the message itself. The digest depends on the
    // signer's point, so it must be built with the point of the key in use.
    Bytes digest = digestFor(reference_.point());
    mn_SM2_sign_st signature{};
    ASSERT_EQ(QKSM2Sign(hCard(), &privateKey_, digest.data(), 32, &signature), ERROR_SUCCESS);
    EXPECT_TRUE(reference_.verifies(kMessage, signatureIn(signature)));

    signature = as<mn_SM2_sign_st>(signatureRecord(reference_.sign(kMessage)));
    EXPECT_EQ(QKSM2Verify(hCard(), &publicKey_, digest.data(), 32, &signature), ERROR_SUCCESS);
    digest[31] ^= 1;
    EXPECT_EQ(QKSM2Verify(hCard(), &publicKey_, digest.data(), 32, &signature), QK_ERR_CRYPT_FAILED);
}

TEST_F(CallerKeys, CiphertextsCrossToLibcryptoAndBack)
{
    // 256 bytes is the longest plaintext that QKSM2Encrypt accepts.
    for (const DWORD size : {1, 160, 256}) {
        SCOPED_TRACE(size);
        mn_SM2_Pub_Crypto_st ciphertext{};
        ASSERT_EQ(QKSM2Encrypt(hCard(), &publicKey_, pattern(size).data(), size, &ciphertext), ERROR_SUCCESS);
        EXPECT_EQ(reference_.decrypt(ciphertextIn(ciphertext)), pattern(size));

        ciphertext = as<mn_SM2_Pub_Crypto_st>(ciphertextRecord(reference_.encrypt(pattern(size))));
        Bytes plaintext(size);
        DWORD length = size;
        EXPECT_EQ(QKSM2Decrypt(hCard(), &privateKey_, &ciphertext, plaintext.data(), &length), ERROR_SUCCESS);
        EXPECT_EQ(plaintext, pattern(size));

        // One wrong bit in the hash must make decryption fail, even though point and cipher are
        // intact.
        ciphertext.HASH[0] ^= 1;
        EXPECT_EQ(QKSM2Decrypt(hCard(), &privateKey_, &ciphertext, plaintext.data(), &length),
                  QK_ERR_CARD_RESPONSE);
    }
}

}  // namespace
}  // namespace qk::test
