// RSA in software. Every key record travels by value from a caller in C.
#include "api/rsa/CallerInC.h"
#include "api/rsa/RsaTest.h"
#include "platform/Owned.h"
#include "support/Process.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstring>

namespace qk::test {
namespace {

Delivery with(SoftOperation* function, const mncsp_rsa_st& key, DWORD padMode, const Bytes& input)
{
    // The whole record is copied into the closure, so changing the caller's record later does not
    // change the key in use.
    return [=](BYTE* output, DWORD* length) {
        return function(&key, padMode, input.data(), lengthOf(input), output, length);
    };
}

Operations operationsOf(const mncsp_rsa_st& key)
{
    // The outer lambda may refer to the key because it is used up before the function returns. The
    // inner ones are handed out and therefore copy it.
    const auto operation = [&](SoftOperation* function) {
        return
            [=](DWORD padMode, const Bytes& input) { return outcomeOf(with(function, key, padMode, input)); };
    };
    return {operation(encryptInC), operation(decryptInC), operation(signInC), operation(verifyInC)};
}

class SoftRsa : public testing::Test {
protected:
    const RsaKey key = RsaKey::sample(1024);
    // Unlike the key this can be changed, as tests overwrite or spoil it.
    mncsp_rsa_st record = key.record();
    const Bytes data = pattern(35, 1);
    const Bytes signature = key.sign(RSA_PKCS1_PADDING, data);
    const Bytes ciphertext = key.encrypt(RSA_PKCS1_PADDING, data);
};

TEST_F(SoftRsa, GeneratesKeysThatWorkWithLibcrypto)
{
    for (const DWORD bits : {1024, 2048}) {
        // The filler makes the later comparison of whole records meaningful: a byte that
        // generation left unwritten, such as the unused front of a number, would still be 0xEE.
        std::memset(&record, 0xEE, sizeof record);
        ASSERT_EQ(QKGenRSASoft(&record, bits), ERROR_SUCCESS);

        // The key is rebuilt from the private half alone. Laying it out again and comparing all
        // bytes then checks the public half as well.
        const RsaKey generated = RsaKey::fromRecord(record.mn_RSA_pri_st);
        EXPECT_EQ(generated.size() * 8, bits);
        EXPECT_EQ(toHex(generated.numbers().e), "00010001");
        EXPECT_TRUE(generated.numbersBelongTogether());
        const mncsp_rsa_st laidOut = generated.record();
        EXPECT_EQ(std::memcmp(&record, &laidOut, sizeof record), 0);
        expectAgreement(operationsOf(record), generated);
    }
    EXPECT_EQ(QKGenRSASoft(&record, 1536), ERROR_INVALID_PARAMETER);
}

TEST_F(SoftRsa, WorksWithLibcryptosKeys)
{
    for (const RsaKey& given : {key.withShortCrtPart(), key.withExponent(3), RsaKey::sample(2048)})
        expectAgreement(operationsOf(given.record()), given);
}

TEST_F(SoftRsa, RefusesWhatIsWrongForTheKey)
{
    expectRefusals(operationsOf(record), key);
}

TEST_F(SoftRsa, RefusesARecordThatHoldsNoUsableKey)
{
    const struct {
        const char* what;
        // A 1024-bit modulus fills the last 128 bytes of its 256-byte field, and turning the field
        // by 128 moves it to the front. The exponent sits in the first 4 bytes of its field and is
        // turned to the end in the same way.
        void (*spoil)(DWORD& bits, BYTE* modulus, BYTE* exponent);
        DWORD result;
    } cases[] = {
        {"4096 bits", [](DWORD& bits, BYTE*, BYTE*) { bits = 4096; }, ERROR_INVALID_PARAMETER},
        {"the modulus at the front", [](DWORD&, BYTE* n, BYTE*) { std::rotate(n, n + 128, n + 256); },
         QK_ERR_CRYPT_FAILED},
        {"the exponent at the end", [](DWORD&, BYTE*, BYTE* e) { std::rotate(e, e + 4, e + 256); },
         QK_ERR_CRYPT_FAILED},
    };
    for (const auto& c : cases) {
        // Each case starts from an intact record, or the damage of the case before would add to
        // its own. Both halves are spoilt because the public operations use one and the private
        // ones the other.
        record = key.record();
        auto& [publicHalf, privateHalf] = record;
        c.spoil(publicHalf.dwbits, publicHalf.byModulus, publicHalf.bypublicExponent);
        c.spoil(privateHalf.dwbits, privateHalf.byModulus, privateHalf.bypublicExponent);
        // The signature is a whole block below the modulus, which suits all four operations
        // without padding, so only the record can cause the refusal.
        for (SoftOperation* function : {encryptInC, decryptInC, signInC, verifyInC})
            EXPECT_EQ(outcomeOf(with(function, record, RSA_NO_PADDING, signature)), c.result) << c.what;
    }
}

TEST_F(SoftRsa, AsksForAWholeBlockOfOutput)
{
    expectOutputBufferRule(with(signInC, record, RSA_PKCS1_PADDING, data), signature);

    // The shared buffer rule does not fit decryption: the plaintext has 35 bytes, but the size
    // query answers 128 and a buffer of 127 is refused.
    const Delivery decrypt = with(decryptInC, record, RSA_PKCS1_PADDING, ciphertext);
    Bytes output(127);
    DWORD length = 0;
    EXPECT_EQ(decrypt(nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 128U);
    length = lengthOf(output);
    EXPECT_EQ(decrypt(output.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(length, 128U);
}

TEST_F(SoftRsa, DecryptsInPlaceAndZeroesTheRestOfTheBuffer)
{
    // The second input is a signature, which does not decrypt to an encryption block. An empty
    // plaintext marks it as the case that must fail.
    const std::pair<Bytes, Bytes> cases[] = {{ciphertext, data}, {signature, {}}};
    for (const auto& [input, plaintext] : cases) {
        Bytes buffer = join({input, Bytes(10, 0xEE)});
        DWORD length = lengthOf(buffer);
        EXPECT_EQ(decryptInC(&record, RSA_PKCS1_PADDING, buffer.data(), 128, buffer.data(), &length),
                  plaintext.empty() ? QK_ERR_CRYPT_FAILED : ERROR_SUCCESS);
        // The buffer has 128 + 10 = 138 bytes. On success 35 of them are data and 103 are zero; on
        // failure all 138 are zero, so neither the input nor the filler is left.
        EXPECT_EQ(buffer, join({plaintext, Bytes(138 - plaintext.size())}));
    }
}

TEST_F(SoftRsa, TakesAnEmptyMessageInASignatureOnly)
{
    // With 2 + 125 + 1 = 128 bytes the separator is the last byte, and the message after it is
    // empty.
    const auto block = [](const char* head) { return join({fromHex(head), Bytes(125, 0xFF), Bytes(1)}); };
    const Operations soft = operationsOf(record);
    EXPECT_EQ(soft.verify(RSA_PKCS1_PADDING, key.sign(RSA_NO_PADDING, block("0001"))), Bytes{});
    EXPECT_EQ(soft.decrypt(RSA_PKCS1_PADDING, key.encrypt(RSA_NO_PADDING, block("0002"))),
              QK_ERR_CRYPT_FAILED);
}

TEST_F(SoftRsa, LeavesTheHostsLibcryptoAsItWas)
{
    if (kOnWindows)
        GTEST_SKIP() << "The DLL has a libcrypto of its own";

    // A context that can do nothing, not even draw random numbers.
    const Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> hosts{OSSL_LIB_CTX_new()};
    // Loading a provider explicitly also keeps libcrypto from falling back on its default one in
    // this context.
    const Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> nothing{OSSL_PROVIDER_load(hosts.get(), "null")};
    OSSL_LIB_CTX* const usual = OSSL_LIB_CTX_set0_default(hosts.get());
    ERR_clear_error();
    // One known entry is put into the emptied error queue and only peeked at, so it is still there
    // for the check at the end.
    ERR_raise(ERR_LIB_USER, 4711);
    const unsigned long hostsError = ERR_peek_error();

    // These operations hold a copy of the record, so they keep the fixture's key when the next
    // line generates a new one into it. The signature and ciphertext below still belong to them.
    const Operations soft = operationsOf(record);
    EXPECT_EQ(QKGenRSASoft(&record, 1024), ERROR_SUCCESS);
    EXPECT_EQ(soft.decrypt(RSA_PKCS1_PADDING, soft.encrypt(RSA_PKCS1_PADDING, data).data), data);
    // From here on each call fails, which is when libcrypto would leave entries in the thread's
    // error queue.
    EXPECT_EQ(soft.decrypt(RSA_PKCS1_PADDING, signature), QK_ERR_CRYPT_FAILED);
    EXPECT_EQ(soft.verify(RSA_PKCS1_PADDING, ciphertext), QK_ERR_CRYPT_FAILED);
    EXPECT_EQ(soft.sign(RSA_NO_PADDING, Bytes(128, 0xFF)), QK_ERR_CRYPT_FAILED);
    const BYTE* noKey = data.data();
    EXPECT_EQ(QK_d2i_RSAPrivateKey(nullptr, &noKey, lengthOf(data)), nullptr);

    // The host's entry comes out first and nothing follows it, so none was lost or added.
    EXPECT_EQ(ERR_get_error(), hostsError);
    EXPECT_EQ(ERR_get_error(), 0U);
    EXPECT_FALSE(OSSL_PROVIDER_available(hosts.get(), "default"));
    // The call returns the default it replaces. That it is still the host's context shows that the
    // library has put back whatever it set, and the usual context is in force before the host's is
    // freed.
    EXPECT_EQ(OSSL_LIB_CTX_set0_default(usual), hosts.get());
}

}  // namespace
}  // namespace qk::test
