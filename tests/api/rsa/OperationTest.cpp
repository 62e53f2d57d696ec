// Encrypting, decrypting, signing and verifying with a container's keys.
#include "api/rsa/RsaTest.h"

namespace qk::test {
namespace {

// The members are made in the order of their declaration, first the key and then what it signs and
// encrypts, so the constructor's body can import a finished key. Only the exchange key is
// imported; the test of a missing key relies on the signature key being absent.
class RsaOperations : public RsaTest {
protected:
    RsaOperations() { importKey(AT_KEYEXCHANGE, key); }

    const RsaKey key = RsaKey::sample(1024);
    const Bytes data = pattern(35, 1);
    const Bytes signature = key.sign(RSA_PKCS1_PADDING, data);
    const Bytes ciphertext = key.encrypt(RSA_PKCS1_PADDING, data);
};

TEST_F(RsaOperations, RefuseWhatIsWrongForTheKey)
{
    expectRefusals(operationsOf(AT_KEYEXCHANGE), key);
}

TEST_F(RsaOperations, AnswerASizeQueryWithTheRealLength)
{
    // Zero padding gives the same ciphertext each time. PKCS #1 encryption draws random fill, so
    // its output could not be compared byte for byte.
    expectOutputBufferRule(with(QKRSAEncrypt, AT_KEYEXCHANGE, RSA_ZERO_PADDING, data),
                           key.encrypt(RSA_ZERO_PADDING, data));
    expectOutputBufferRule(with(QKRSADecrypt, AT_KEYEXCHANGE, RSA_PKCS1_PADDING, ciphertext), data);
    expectOutputBufferRule(with(QKRSASign, AT_KEYEXCHANGE, RSA_PKCS1_PADDING, data), signature);
    expectOutputBufferRule(with(QKRSAVerify, AT_KEYEXCHANGE, RSA_PKCS1_PADDING, signature), data);
}

TEST_F(RsaOperations, UseTheKeyOfTheirSpecification)
{
    // The code for an absent key depends on the half that is needed: the public operations report
    // a missing key, the private ones a missing file.
    const Operations missing = operationsOf(AT_SIGNATURE);
    EXPECT_EQ(missing.encrypt(RSA_PKCS1_PADDING, data), QK_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(missing.verify(RSA_PKCS1_PADDING, signature), QK_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(missing.sign(RSA_PKCS1_PADDING, data), QK_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.decrypt(RSA_PKCS1_PADDING, ciphertext), QK_ERR_FILE_NOT_FOUND);

    // Specification 7 is neither of the two known ones. Three operations refuse it, while
    // decryption still answers with the exchange key.
    const Operations unknown = operationsOf(7);
    EXPECT_EQ(unknown.encrypt(RSA_PKCS1_PADDING, data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(unknown.verify(RSA_PKCS1_PADDING, signature), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(unknown.sign(RSA_PKCS1_PADDING, data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(unknown.decrypt(RSA_PKCS1_PADDING, ciphertext), data);
}

TEST_F(RsaOperations, NeedThePinForThePrivateKeyOnly)
{
    replug();
    const Operations operations = operationsOf(AT_KEYEXCHANGE);
    EXPECT_EQ(operations.verify(RSA_PKCS1_PADDING, signature), data);
    EXPECT_EQ(operations.sign(RSA_PKCS1_PADDING, data), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(operations.decrypt(RSA_PKCS1_PADDING, ciphertext), QK_ERR_SECURITY_STATUS);
}

TEST_F(RsaOperations, SigningTakesFourCommandsOnceTheImageIsCached)
{
    recordApdus();
    EXPECT_EQ(operationsOf(AT_KEYEXCHANGE).sign(RSA_PKCS1_PADDING, data), signature);
    // The block is 2 + 90 + 1 + 35 = 128 bytes long, which is the 80 at the end of the last
    // command's header. The card is thus sent a block that is already padded.
    const std::string block = "0001" + toHex(Bytes(90, 0xFF)) + "00" + toHex(data);
    EXPECT_THAT(apdus(), testing::ElementsAre("00A40000026F04", "00A40200027F60", "00A40200027F60",
                                              "80C67F6080" + block));
}

}  // namespace
}  // namespace qk::test
