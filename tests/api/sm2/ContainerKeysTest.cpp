/*
 * Uses SM2 keys kept in a container of the simulated card and compares the outcome with a
 * reference implementation. One fixture writes known pairs and checks which of them signs,
 * decrypts or is exported, also after a write that broke off halfway. The other brings the
 * reference pair in by three import functions, with the private key enciphered under a session
 * key. Its tests end in the same check, which decrypts with the imported key and then deletes the
 * container, so nothing can follow it.
 */
#include "api/sm2/Sm2Test.h"
#include "support/FormattedToken.h"
#include "support/ReferenceCipher.h"

namespace qk::test {
namespace {

class ContainerKeys : public Sm2Test {
protected:
    void writePair(DWORD keySpec, const ReferenceSm2& pair)
    {
        EXPECT_EQ(QKWriteSM2Key(hCard(), kContainer, keySpec, pair.privateKey().data(), 32), ERROR_SUCCESS);
        EXPECT_EQ(QKWriteSM2PubKey(hCard(), kContainer, keySpec, pair.point().data(), 65), ERROR_SUCCESS);
    }

    // The digest is made for the given point and the signature checked against it, so the answer
    // is true only if the container signed with that point's private key. The call itself takes no
    // key spec.
    bool signsWith(const Bytes& point)
    {
        mn_SM2_sign_st signature{};
        EXPECT_EQ(QKSM2SignByCon(hCard(), kContainer, digestFor(point).data(), 32, &signature),
                  ERROR_SUCCESS);
        return ReferenceSm2{point}.verifies(kMessage, signatureIn(signature));
    }
};

TEST_F(ContainerKeys, LibcryptoVerifiesTheExchangeKeyUntilThereIsASignatureKey)
{
    writePair(AT_KEYEXCHANGE, reference_);
    // The exchange key fills the low half of the parameter and the signature key the high half,
    // hence 0x410041 once both exist.
    EXPECT_EQ(containerParameter(), 0x41U);
    EXPECT_TRUE(signsWith(reference_.point()));

    const Bytes generated = generateKeyPair(*this);
    EXPECT_EQ(containerParameter(), 0x410041U);
    // With a signature key present, signing moves over to it, while the exchange key stays as it
    // was.
    EXPECT_TRUE(signsWith(generated));
    EXPECT_EQ(exportedPoint(AT_SIGNATURE), generated);
    EXPECT_EQ(exportedPoint(AT_KEYEXCHANGE), reference_.point());
}

TEST_F(ContainerKeys, DecryptLibcryptosCiphertextsOfEverySize)
{
    // The two key specs get different pairs, so that decrypting with the wrong one cannot go
    // unnoticed.
    const ReferenceSm2 signaturePair;
    writePair(AT_SIGNATURE, signaturePair);
    writePair(AT_KEYEXCHANGE, reference_);
    for (const std::size_t size : {1, 159, 160, 256})
        EXPECT_EQ(decryptedByContainer(AT_KEYEXCHANGE, reference_.encrypt(pattern(size))), pattern(size));
    EXPECT_EQ(decryptedByContainer(AT_SIGNATURE, signaturePair.encrypt(kMessage)), kMessage);
    // A key spec of 3 is neither of the two constants, and the exchange key serves it.
    EXPECT_EQ(decryptedByContainer(3, reference_.encrypt(kMessage)), kMessage);
}

TEST_F(ContainerKeys, AnRsaKeyIsNotExportedAsAPoint)
{
    ASSERT_EQ(QKGenRSA(hCard(), kContainer, AT_SIGNATURE), ERROR_SUCCESS);
    mn_SM2_pub_st key{};
    // Three kinds of absence have three errors: a key of another type, no key file, and no such
    // container. The record stays zero on the first.
    EXPECT_EQ(QKExportSM2PubKey(hCard(), kContainer, AT_SIGNATURE, &key), QK_ERR_KEY_NOT_FOUND);
    EXPECT_THAT(key.XCoordinate, testing::Each(0));
    EXPECT_EQ(QKExportSM2PubKey(hCard(), kContainer, AT_KEYEXCHANGE, &key), QK_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(QKExportSM2PubKey(hCard(), "Keys", AT_SIGNATURE, &key), QK_ERR_CONTAINER_NOT_FOUND);
}

TEST_F(ContainerKeys, ThatTheCardNeverMadeAreNotFound)
{
    mn_SM2_pub_st generated{};
    const Bytes block = join({pattern(32), reference_.point()});
    const struct {
        const char* what;
        DWORD keySpec;
        // Start of the command that creates the second of the two key files. The exchange after it
        // is the one that gets lost.
        const char* lostAfter;
        std::function<DWORD()> write;
    } cases[] = {
        {"a generation", AT_SIGNATURE, "80E0 0000 08 7F30",
         [&] { return QKGenSM2KeyPair(hCard(), kContainer, 0, &generated); }},
        {"a key pair import", AT_KEYEXCHANGE, "80E0 0000 08 7F60",
         [&] { return QKImportSM2KeyPair(hCard(), kContainer, block.data(), lengthOf(block)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A complete pair comes first, so that the container's record already lists the key that
        // the broken write then replaces.
        writePair(c.keySpec, reference_);
        // The card's part is lost once both key files are there, empty.
        loseExchangeAfter(c.lostAfter);
        ASSERT_NE(c.write(), ERROR_SUCCESS);
        // Without this, the export below could be disturbed as well and would prove nothing.
        simulator().leaveExchangesAlone();

        // A recognisable filling shows that the failed export wrote nothing: the same 64 bytes
        // must come back behind the 0x04 that pointIn puts in front.
        auto key = as<mn_SM2_pub_st>(unused(sizeof(mn_SM2_pub_st)));
        EXPECT_EQ(QKExportSM2PubKey(hCard(), kContainer, c.keySpec, &key), QK_ERR_KEY_NOT_FOUND);
        EXPECT_EQ(pointIn(key), join({Bytes{0x04}, unused(64)}));
    }
    // The container still claims both keys although their files are empty, so this value alone
    // does not show that a key can be used.
    EXPECT_EQ(containerParameter(), 0x410041U);
}

class Imports : public Sm2Test {
protected:
    // Generates the container's signature pair and encrypts the session key to it. The ciphertext
    // has 65 + 16 + 32 = 113 bytes, and without its leading byte the 112 that the imports take.
    Bytes envelopedSessionKey()
    {
        return slice(ReferenceSm2{generateKeyPair(*this)}.encrypt(sessionKey_), 1, 112);
    }

    /// Only the card knows SCB2. The session key stays loaded.
    Bytes privateKeyUnderScb2()
    {
        Bytes enciphered(32);
        DWORD length = 0;
        EXPECT_EQ(ZOR_SM1ImportKey(hDev(), join({sessionKey_, Bytes(16)}).data(), 32), ERROR_SUCCESS);
        EXPECT_EQ(ZOR_SM1Enc(hDev(), 0, ECB_MODE, nullptr, reference_.privateKey().data(), 32,
                             enciphered.data(), &length),
                  ERROR_SUCCESS);
        return enciphered;
    }

    void expectToHoldThePairUntilTheContainerIsDeleted()
    {
        // The mask is needed because the enveloped imports also have a signature pair in the high
        // half and the key pair block has none.
        EXPECT_EQ(containerParameter() & 0xFFFF, 0x41U);
        EXPECT_EQ(exportedPoint(AT_KEYEXCHANGE), reference_.point());
        // The exported point merely repeats what was passed in. Decryption is what proves that the
        // private key was deciphered correctly.
        EXPECT_EQ(decryptedByContainer(AT_KEYEXCHANGE, reference_.encrypt(kMessage)), kMessage);

        ASSERT_EQ(QKDelContainer(hCard(), kContainer), ERROR_SUCCESS);
        EXPECT_FALSE(card().file(kContainerDf, 0x7F60));
        EXPECT_FALSE(card().file(kContainerDf, 0x7F70));
    }

    const Bytes sessionKey_ = pattern(16, 0x30);
    const Bytes coordinates_ = slice(reference_.point(), 1, 64);
};

TEST_F(Imports, AnEnvelopeUnderSm4)
{
    // Without padding the enciphered key keeps its 32 bytes.
    const Bytes privateKey =
        referenceEncrypt("SM4-ECB", sessionKey_, {}, reference_.privateKey(), Padding::none);
    ASSERT_EQ(QKImportSM2BySM4Enc(hCard(), kContainer, envelopedSessionKey().data(), privateKey.data(),
                                  coordinates_.data()),
              ERROR_SUCCESS);
    expectToHoldThePairUntilTheContainerIsDeleted();
}

TEST_F(Imports, AnEnvelopeUnderScb2)
{
    const Bytes privateKey = privateKeyUnderScb2();
    // Removes the session key that the helper left loaded, so that the import has to take it from
    // the envelope.
    ASSERT_EQ(ZOR_ClearSM1Key(hDev()), ERROR_SUCCESS);
    ASSERT_EQ(QKImportSM2(hCard(), kContainer, envelopedSessionKey().data(), privateKey.data(),
                          coordinates_.data()),
              ERROR_SUCCESS);
    expectToHoldThePairUntilTheContainerIsDeleted();
}

TEST_F(Imports, AKeyPairBlock)
{
    // This block of 32 + 65 = 97 bytes contains no envelope, so the session key must still be
    // loaded and is not cleared here.
    const Bytes block = join({privateKeyUnderScb2(), reference_.point()});
    ASSERT_EQ(QKImportSM2KeyPair(hCard(), kContainer, block.data(), lengthOf(block)), ERROR_SUCCESS);
    expectToHoldThePairUntilTheContainerIsDeleted();
}

}  // namespace
}  // namespace qk::test
