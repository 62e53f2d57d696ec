/*
 * Runs calls of the API in a uniform way and compares what they deliver with what libcrypto's key
 * makes of the same input. A call is first bound to all its arguments but the output, then run
 * with a buffer, and its result becomes either bytes or an error code. The shared expectations see
 * only these bound operations, so the same checks serve keys on a token and keys in software. The
 * fixture sets up a formatted token with one container before a test imports its keys.
 */
#include "api/rsa/RsaTest.h"

namespace qk::test {

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome)
{
    if (outcome.result == ERROR_SUCCESS)
        return stream << "the bytes " << toHex(outcome.data);
    // The base is set back because std::hex would otherwise stay in force for whatever is printed
    // next.
    return stream << "the code 0x" << std::hex << outcome.result << std::dec;
}

Outcome outcomeOf(const Delivery& call)
{
    // The buffer holds twice the 256 bytes of a 2048-bit block. After a failure only the code is
    // kept, so a test that cares about the buffer must make the call itself.
    Bytes output(512);
    DWORD length = lengthOf(output);
    if (const DWORD result = call(output.data(), &length); result != ERROR_SUCCESS)
        return result;
    output.resize(length);
    return output;
}

void expectOutputBufferRule(const Delivery& call, const Bytes& expected)
{
    DWORD length = 0;
    EXPECT_EQ(call(nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, expected.size());

    // The filler shows that a refused call has written nothing. The expected bytes must not be
    // empty, since one less than zero would wrap to a huge capacity.
    const Bytes unwritten(expected.size(), 0xEE);
    Bytes output = unwritten;
    length = lengthOf(expected) - 1;
    EXPECT_EQ(call(output.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(output, unwritten);
    // This has to stop the function, because the next call takes the reported length as the
    // capacity of the buffer. A larger value would let it write past the end.
    ASSERT_EQ(length, expected.size());

    EXPECT_EQ(call(output.data(), &length), ERROR_SUCCESS);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(toHex(output), toHex(expected));
}

void expectAgreement(const Operations& operations, const RsaKey& key)
{
    // The PKCS #1 row is the longest message that fits: 117 bytes for a key of 1024 bits, 245 for
    // one of 2048.
    const std::pair<DWORD, Bytes> cases[] = {
        {RSA_ZERO_PADDING, pattern(5, 1)},
        {RSA_PKCS1_PADDING, pattern(key.size() - 11)},
        {RSA_NO_PADDING, pattern(key.size())},  // its first byte is zero, and stays
    };
    for (const auto& [padMode, data] : cases) {
        SCOPED_TRACE(testing::Message{} << key.size() * 8 << " bits, padding mode " << padMode);
        const Bytes signature = key.sign(padMode, data);
        EXPECT_EQ(operations.sign(padMode, data), signature);
        EXPECT_EQ(operations.verify(padMode, signature), data);
        EXPECT_EQ(operations.decrypt(padMode, key.encrypt(padMode, data)), data);

        // Encryption may use random fill, so its result is checked by decrypting it with the other
        // side's key and not by comparing ciphertexts.
        const Bytes ciphertext = operations.encrypt(padMode, data).data;
        EXPECT_EQ(ciphertext.size(), key.size());
        EXPECT_EQ(key.decrypt(padMode, ciphertext), data);
    }
}

void expectRefusals(const Operations& operations, const RsaKey& key)
{
    // With a block of 128 bytes, 118 is one more than PKCS #1 padding can take, and 127 and 129
    // miss the block by one. A length of 257 exceeds even a 2048-bit block and gets another code.
    for (const Operation& operation : {operations.encrypt, operations.sign}) {
        EXPECT_EQ(operation(RSA_PKCS1_PADDING, pattern(118)), QK_ERR_DATA_LENGTH);
        EXPECT_EQ(operation(RSA_NO_PADDING, pattern(127)), QK_ERR_DATA_LENGTH);
        EXPECT_EQ(operation(RSA_ZERO_PADDING, pattern(129)), QK_ERR_DATA_LENGTH);
        EXPECT_EQ(operation(RSA_ZERO_PADDING, pattern(257)), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(operation(2, pattern(5)), ERROR_INVALID_PARAMETER);
    }
    // 256 bytes would be a block for a 2048-bit key, and 127 for neither size, hence the two
    // codes. A block of zeros stays zero under the key and leaves no message once the padding is
    // gone.
    for (const Operation& operation : {operations.decrypt, operations.verify}) {
        EXPECT_EQ(operation(RSA_NO_PADDING, pattern(256)), QK_ERR_DATA_LENGTH);
        EXPECT_EQ(operation(RSA_NO_PADDING, pattern(127)), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(operation(RSA_ZERO_PADDING, Bytes(128)), QK_ERR_CRYPT_FAILED);
    }
    // As a number this is 2^1024 - 1, which no 1024-bit modulus can exceed.
    const Bytes aboveTheModulus(128, 0xFF);
    EXPECT_EQ(operations.encrypt(RSA_NO_PADDING, aboveTheModulus), QK_ERR_CRYPT_FAILED);
    EXPECT_EQ(operations.verify(RSA_NO_PADDING, aboveTheModulus), QK_ERR_CRYPT_FAILED);

    // The length is 2 + 120 + 6 = 128. The pattern starts with a zero byte, which serves as the
    // separator, so only the head is wrong.
    const auto block = [](const char* head) { return join({fromHex(head), Bytes(120, 0xFF), pattern(6)}); };
    for (const char* head : {"0001", "0102"}) {
        const Bytes ciphertext = key.encrypt(RSA_NO_PADDING, block(head));
        EXPECT_EQ(operations.decrypt(RSA_PKCS1_PADDING, ciphertext), QK_ERR_CRYPT_FAILED) << head;
    }
    for (const char* head : {"0002", "0101"}) {
        const Bytes signature = key.sign(RSA_NO_PADDING, block(head));
        EXPECT_EQ(operations.verify(RSA_PKCS1_PADDING, signature), QK_ERR_CRYPT_FAILED) << head;
    }
}

RsaTest::RsaTest()
{
    prepare();
}

void RsaTest::startOver(const sim::Profile& profile)
{
    // The new token gets an empty container, so a test has to import its keys again.
    useToken(profile);
    prepare();
}

void RsaTest::prepare()
{
    formatAndLogIn();
    EXPECT_EQ(QKCreateContainer(hCard(), kContainer), ERROR_SUCCESS);
}

DWORD RsaTest::importDer(DWORD keySpec, DWORD type, const Bytes& der)
{
    return QKImportRSA(hCard(), kContainer, keySpec, type, der.data(), lengthOf(der));
}

void RsaTest::importKey(DWORD keySpec, const RsaKey& key)
{
    EXPECT_EQ(importDer(keySpec, kPrivateDer, key.privateDer()), ERROR_SUCCESS);
}

Outcome RsaTest::exportDer(DWORD keySpec)
{
    // Binding the first three arguments leaves the output and its length open, which is the shape
    // of a Delivery.
    return outcomeOf(std::bind_front(QKExportRSAPubKey, hCard(), kContainer, keySpec));
}

Delivery RsaTest::with(decltype(QKRSASign)* function, DWORD keySpec, DWORD padMode, const Bytes& input)
{
    // The card handle is asked for when the call is made, not when it is bound. The result refers
    // to the fixture and must not outlive it.
    return [=, this](BYTE* output, DWORD* length) {
        return function(hCard(), kContainer, keySpec, padMode, input.data(), lengthOf(input), output, length);
    };
}

Operations RsaTest::operationsOf(DWORD keySpec)
{
    const auto operation = [=, this](decltype(QKRSASign)* function) {
        return [=, this](DWORD padMode, const Bytes& input) {
            return outcomeOf(with(function, keySpec, padMode, input));
        };
    };
    // The order must follow the members of Operations. All four have the same type, so a swap
    // would still compile.
    return {operation(QKRSAEncrypt), operation(QKRSADecrypt), operation(QKRSASign), operation(QKRSAVerify)};
}

}  // namespace qk::test
