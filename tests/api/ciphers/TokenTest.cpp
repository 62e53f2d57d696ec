/*
 * Checks which commands the library sends to a simulated token when it stores keys and runs the
 * token's ciphers, and what callers get back when an exchange fails. The fixture formats a token
 * and records its commands; expectSent() compares them exactly and in order, then starts a new
 * recording, so each expectation covers what happened since the one before. The ECB and CBC
 * helpers work in place on the shared data_, so an encryption followed by a decryption restores
 * the plaintext for the next case. The later tests open streams whose key lies on the token, and
 * store other keys there while the streams are running.
 */
#include "api/ciphers/Ciphers.h"

#include <functional>

namespace qk::test {
namespace {

using Commands = std::vector<std::string>;

// Commands are written as hex with blanks for reading. expectSent() converts them to bytes and
// back, which brings them into the form that apdus() gives.
const std::string kSelectKeyStore = "00A4 0000 02 6F00";
const std::string kSelectContainers = "00A4 0000 02 6F04";
const std::string kBufferLength = "80CA 000B 02";
const Commands kDeviceInfo = {"80CA 000D 02", "80CA 0002 02"};
const Commands kCapabilities = {"80CA 001D 01", "80CA 0006 01"};

// Keys of 16 bytes use the first half alone; an SM1 key uses both.
const std::string kFirstHalf = toHex(front(kKey, 16));
const std::string kSecondHalf = toHex(behind(kKey, 16));
const Bytes kPlaintext = pattern(32);

class TokenCiphers : public CipherTest {
protected:
    TokenCiphers() { start({}); }

    /// The token is small enough to tell its free space in one command.
    void start(sim::Profile profile)
    {
        // Replaces whatever capacity the profile names. Recording starts after the formatting, so
        // its commands don't appear in the first expectation.
        profile.capacityKiB = 63;
        useToken(profile);
        format();
        recordApdus();
    }

    /// Expects just these commands since the last time.
    void expectSent(std::initializer_list<Commands> groups)
    {
        Commands expected;
        for (const Commands& group : groups) {
            for (const std::string& command : group)
                expected.push_back(toHex(fromHex(command)));
        }
        // The groups are joined into one list and must match completely: an extra command fails as
        // well as a missing one. An empty list therefore states that nothing was sent.
        EXPECT_EQ(apdus(), expected);
        recordApdus();
    }

    // Overwrites data_ with the result, so a caller that needs the input for an expected command
    // has to save it first.
    DWORD symEcb(DWORD keyType, DWORD direction, DWORD length = 32)
    {
        return QKSymEcb(hCard(), keyType, direction, data_.data(), length, data_.data());
    }

    DWORD sessionEcb(const QK_KEYINFO& key, DWORD direction, DWORD length = 32)
    {
        return QKSymSessionEcb(hCard(), key, direction, data_.data(), length, data_.data());
    }

    // Also uses length_, as capacity on the way in and as the count or the size needed on the way
    // out. Set it before a call whenever an earlier one may have changed it.
    DWORD scb2Cbc(const QK_KEYINFO& key, DWORD direction, DWORD length = 32)
    {
        return QKSCB2Cbc(hCard(), &key, kIv.data(), direction, data_.data(), length, data_.data(), &length_);
    }

    // The input and the output of those three.
    Bytes data_ = kPlaintext;
    DWORD length_ = 32;
};

// Changes the stated length and not the buffer, which stays at 32 bytes. A length of 33 therefore
// has to be refused before the key is read.
QK_KEYINFO withLength(QK_KEYINFO key, DWORD length)
{
    key.dwKeyLen = length;
    return key;
}

TEST_F(TokenCiphers, EachKeyTypeHasItsEntriesInTheKeyFile)
{
    // An entry is 6 bytes of header and the key, so 0E is 6 + 8 and 16 is 6 + 16. The fifth header
    // byte follows the access right: 0F without a PIN, 1F for the user, 3F for the SO. SSF33
    // stores the same 16 bytes twice, under 57 and 9C, while SM1 stores its two halves under 90
    // with the kinds 14 and 15.
    const struct {
        DWORD keyType, useRight;
        Commands query, writes;
    } cases[] = {
        {1, MN_NEEDNT_PIN, {}, {"80D4 0000 0E 160C0101 0F0F" + toHex(front(kKey, 8))}},
        {2, MN_USER_PIN, {}, {"80D4 0000 16 7D0C0001 1F0F" + kFirstHalf}},
        {MN_SSF33_KEY,
         MN_USER_PIN,
         kCapabilities,
         {"80D4 0000 16 570E0001 1F0F" + kFirstHalf, "80D4 0000 16 9C0F0001 1F0F" + kFirstHalf}},
        {MN_SCB2_KEY,
         MN_SO_PIN,
         kCapabilities,
         {"80D4 0000 16 90140001 3F0F" + kFirstHalf, "80D4 0000 16 90150001 3F0F" + kSecondHalf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyType);
        const QK_KEYINFO key = keyOfType(c.keyType, c.useRight);
        EXPECT_EQ(QKWriteKey(hCard(), key), ERROR_SUCCESS);
        expectSent({{kSelectKeyStore}, kDeviceInfo, c.query, c.writes});
        // 24 bytes fit none of these types. The length is checked after the queries but before the
        // first write, so the stored key stays as it was.
        EXPECT_EQ(QKWriteKey(hCard(), withLength(key, 24)), ERROR_INVALID_PARAMETER);
        expectSent({{kSelectKeyStore}, kDeviceInfo, c.query});
    }
    // An unknown access right is refused before the token is asked anything, unlike the wrong
    // length above.
    EXPECT_EQ(QKWriteKey(hCard(), keyOfType(1, 3)), ERROR_INVALID_PARAMETER);
    expectSent({});
    EXPECT_EQ(QKWriteKey(hCard(), keyOfType(MN_SM4_KEY)), ERROR_INVALID_PARAMETER);
}

TEST_F(TokenCiphers, WithDeviceFlagOneAKeyIsAFileThatOverwritesNothing)
{
    start({.deviceFlag = 1});
    // The file gets 0x13 = 19 bytes, enough for 3 bytes of header and a key of 16. It is created
    // with that size for an 8-byte key as well.
    const Commands creation = {"80E0 0000 08 8F00 0000 0F0F 0013"};
    EXPECT_EQ(QKWriteKey(hCard(), keyOfType(1)), QK_ERR_FILE_EXISTS);
    expectSent({{kSelectKeyStore}, kDeviceInfo, creation});

    for (const DWORD keyType : {1, 2}) {
        // The file already exists on the formatted token, so the first attempt ends at its
        // creation, without a write. It has to be deleted before each key, and the new recording
        // leaves that command out.
        ASSERT_EQ(ZOR_DelEF(hDev(), 0x8F00), ERROR_SUCCESS);
        recordApdus();
        EXPECT_EQ(QKWriteKey(hCard(), keyOfType(keyType)), ERROR_SUCCESS);
        // The first byte is the key length plus one, 09 for 8 and 11 for 16, and the third tells
        // the two key types apart.
        const std::string write =
            keyType == 1 ? "00D6 0000 0B 090000" + toHex(front(kKey, 8)) : "00D6 0000 13 110001" + kFirstHalf;
        expectSent({{kSelectKeyStore}, kDeviceInfo, creation, {write}});
    }

    EXPECT_EQ(symEcb(MN_SCB2_KEY, ENCRYPT_MODE), QK_ERR_NOT_SUPPORTED);
    expectSent({{kSelectContainers}, kDeviceInfo});
    // On this device a wrong length gives its own code, not the ERROR_INVALID_PARAMETER of the
    // key-file tokens. QKSymInit fails with the code for the key type because opening an SM1
    // stream stores its key on the token.
    EXPECT_EQ(QKWriteKey(hCard(), withLength(keyOfType(1), 16)), QK_ERR_KEY_LENGTH);
    EXPECT_EQ(QKWriteKey(hCard(), keyOfType(MN_SSF33_KEY)), QK_ERR_KEY_TYPE);
    HANDLE context = nullptr;
    EXPECT_EQ(QKSymInit(hCard(), QK_ALG_SM1, kKey.data(), 256, nullptr, 0, nullptr, 0, ECB_MODE, ENCRYPT_MODE,
                        &context),
              QK_ERR_KEY_TYPE);
}

TEST_F(TokenCiphers, EachCipherNeedsItsOwnCapabilityOnly)
{
    const struct {
        BYTE capabilities;
        DWORD present, absent;
    } cases[] = {{sim::kHasSsf33, MN_SSF33_KEY, MN_SCB2_KEY}, {sim::kHasSm1, MN_SCB2_KEY, MN_SSF33_KEY}};
    // Each token has one of the two ciphers. The missing one must be refused both when its key is
    // stored and when it is used, since a caller may do the second without the first.
    for (const auto& c : cases) {
        start({.capabilities = c.capabilities});
        EXPECT_EQ(QKWriteKey(hCard(), keyOfType(c.present)), ERROR_SUCCESS);
        EXPECT_EQ(symEcb(c.present, ENCRYPT_MODE), ERROR_SUCCESS);
        EXPECT_EQ(QKWriteKey(hCard(), keyOfType(c.absent)), QK_ERR_ALG_NOT_SUPPORTED);
        EXPECT_EQ(symEcb(c.absent, ENCRYPT_MODE), QK_ERR_ALG_NOT_SUPPORTED);
    }
}

TEST_F(TokenCiphers, StoredKeysRunWholeBlocksUnderTheirFixedReferences)
{
    const struct {
        DWORD keyType;
        Cipher cipher;
        // The last parameter byte names an entry that QKWriteKey wrote. SSF33 encrypts with 57 and
        // decrypts with 9C, which is why its key is stored twice; SM1 uses 90 both ways. The top
        // bit of the byte before it selects decryption.
        std::string encrypt, decrypt;
    } cases[] = {{MN_SSF33_KEY, kSsf33, "90F4 0057 20", "90F4 809C 20"},
                 {MN_SCB2_KEY, kSm1, "90F6 0190 20", "90F6 8190 20"}};
    for (const auto& c : cases) {
        const Bytes ciphertext = encrypted(c.cipher, kPlaintext, Padding::none);
        ASSERT_EQ(QKWriteKey(hCard(), keyOfType(c.keyType)), ERROR_SUCCESS);
        recordApdus();
        for (const DWORD direction : {ENCRYPT_MODE, DECRYPT_MODE}) {
            // Built before the call, because symEcb() replaces data_ with the result.
            const std::string command = (direction == ENCRYPT_MODE ? c.encrypt : c.decrypt) + toHex(data_);
            EXPECT_EQ(symEcb(c.keyType, direction), ERROR_SUCCESS);
            expectSent(
                {{kSelectContainers}, kDeviceInfo, kCapabilities, {kSelectKeyStore, kBufferLength, command}});
            EXPECT_EQ(data_, direction == ENCRYPT_MODE ? ciphertext : kPlaintext);
        }
    }

    EXPECT_EQ(symEcb(MN_SM4_KEY, ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(symEcb(MN_SSF33_KEY, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(symEcb(MN_SSF33_KEY, ENCRYPT_MODE, 20), ERROR_INVALID_PARAMETER);
    // Together the three refused calls send one selection and one device query, and no cipher
    // command.
    expectSent({{kSelectContainers}, kDeviceInfo});
}

TEST_F(TokenCiphers, ASessionKeyIsLoadedWithEveryCall)
{
    const struct {
        DWORD keyType;
        Cipher cipher;
        // The key travels with the call, so no file is selected and no device information is
        // queried. SM1 loads 32 bytes, the other two load 16.
        std::string load, encrypt;
    } cases[] = {
        {MN_SSF33_KEY, kSsf33, "90F2 0200 10" + kFirstHalf, "90F4 0000 20"},
        {MN_SCB2_KEY, kSm1, "90FC 0200 20" + toHex(kKey), "90F6 0100 20"},
        {MN_SM4_KEY, kSm4, "90FD 0200 10" + kFirstHalf, "90F7 0100 20"},
    };
    for (const auto& c : cases) {
        const QK_KEYINFO key = keyOfType(c.keyType);
        recordApdus();
        // The wrong length sends nothing: the expectation below covers both calls and lists the
        // commands of the good one alone.
        EXPECT_EQ(sessionEcb(withLength(key, 24), ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(sessionEcb(key, ENCRYPT_MODE), ERROR_SUCCESS);
        expectSent({{c.load, kBufferLength, c.encrypt + toHex(kPlaintext)}});
        EXPECT_EQ(data_, encrypted(c.cipher, kPlaintext, Padding::none));
        EXPECT_EQ(sessionEcb(key, DECRYPT_MODE), ERROR_SUCCESS);
        EXPECT_EQ(data_, kPlaintext);
    }
    EXPECT_EQ(sessionEcb(keyOfType(6), ENCRYPT_MODE), QK_ERR_SESSION_KEY_TYPE);
    // 20 bytes are not a whole number of blocks. The code for that depends on the key type, so
    // callers can't test for a single one.
    EXPECT_EQ(sessionEcb(keyOfType(MN_SCB2_KEY), ENCRYPT_MODE, 20), QK_ERR_ARGUMENT_RANGE);
    EXPECT_EQ(sessionEcb(keyOfType(MN_SM4_KEY), ENCRYPT_MODE, 20), QK_ERR_CARD_RESPONSE);
}

TEST_F(TokenCiphers, Scb2CbcFillsTheKeyWithZerosWhateverItsType)
{
    // An SSF33 key has 16 bytes, but the load command takes 32, so zeros make up the second half.
    // The cipher command carries 0x30 = 48 bytes, the IV of 16 and the data of 32. Without padding
    // the output is as long as the input, and length_ drops from 100 to 32.
    const QK_KEYINFO key = keyOfType(MN_SSF33_KEY);
    const Commands loading = {"00A4 0000 02 3F00", kSelectContainers,
                              "90FC 0200 20" + kFirstHalf + toHex(Bytes(16))};
    length_ = 100;
    EXPECT_EQ(scb2Cbc(key, ENCRYPT_MODE), ERROR_SUCCESS);
    expectSent({loading, {kBufferLength, "90FA 0100 30" + toHex(kIv) + toHex(kPlaintext)}});
    EXPECT_EQ(length_, 32U);
    EXPECT_EQ(scb2Cbc(key, DECRYPT_MODE), ERROR_SUCCESS);
    EXPECT_EQ(data_, kPlaintext);

    recordApdus();
    // The data length is checked after the key has been loaded, so this refusal still sends the
    // loading commands.
    EXPECT_EQ(scb2Cbc(key, ENCRYPT_MODE, 20), ERROR_INVALID_PARAMETER);
    expectSent({loading});

    const Commands loadingOneByte = {"00A4 0000 02 3F00", kSelectContainers,
                                     "90FC 0200 20" + toHex(front(kKey, 1)) + toHex(Bytes(31))};
    EXPECT_EQ(scb2Cbc(withLength(key, 1), ENCRYPT_MODE), ERROR_SUCCESS);
    expectSent({loadingOneByte, {kBufferLength, "90FA 0100 30" + toHex(kIv) + toHex(kPlaintext)}});

    // A key of no bytes would be one of zeros, which anyone can undo.
    EXPECT_EQ(scb2Cbc(withLength(key, 0), ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(scb2Cbc(withLength(key, 33), ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(scb2Cbc({MN_SCB2_KEY, 1, kKey.data(), 32, 0, 0}, ENCRYPT_MODE), ERROR_INVALID_PARAMETER);
    // One byte less than the output needs. The length comes back as 32, so the caller can repeat
    // the call with enough room.
    length_ = 31;
    EXPECT_EQ(scb2Cbc(key, ENCRYPT_MODE), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(length_, 32U);
    EXPECT_EQ(QKSCB2Cbc(hCard(), &key, kIv.data(), ENCRYPT_MODE, data_.data(), 16, nullptr, &length_),
              ERROR_SUCCESS);
    EXPECT_EQ(length_, 16U);
    // The refused keys, the short buffer and the question for the size are all settled without the
    // token.
    expectSent({});
}

TEST_F(TokenCiphers, AScb2EncryptionThatBreaksOffCountsWhatIsDone)
{
    data_ = pattern(2048);
    length_ = 2048;
    simulator().failExchange(6);  // two selections, the key, the buffer length, and the second chunk
    EXPECT_EQ(scb2Cbc(keyOfType(MN_SCB2_KEY), ENCRYPT_MODE, 2048), sim::kErrLost);
    // The first chunk took 2016 bytes, which with the IV of 16 makes 2032 in one command. The
    // remaining 32 were in the lost chunk and don't count.
    EXPECT_EQ(length_, 2016U);
}

TEST_F(TokenCiphers, ADecryptionThatBreaksOffLeavesNoPlaintext)
{
    ASSERT_EQ(QKWriteKey(hCard(), keyOfType(MN_SSF33_KEY)), ERROR_SUCCESS);
    const Bytes ciphertext = pattern(4096);
    const QK_KEYINFO sm4 = keyOfType(MN_SM4_KEY);
    const QK_KEYINFO scb2 = keyOfType(MN_SCB2_KEY);
    const struct {
        const char* name;
        std::function<DWORD(BYTE*)> decrypt;
    } cases[] = {
        {"QKSymEcb",
         [&](BYTE* output) {
             return QKSymEcb(hCard(), MN_SSF33_KEY, DECRYPT_MODE, ciphertext.data(), 4096, output);
         }},
        {"QKSymSessionEcb",
         [&](BYTE* output) {
             return QKSymSessionEcb(hCard(), sm4, DECRYPT_MODE, ciphertext.data(), 4096, output);
         }},
        {"QKSCB2Cbc",
         [&](BYTE* output) {
             DWORD length = 4096;
             return QKSCB2Cbc(hCard(), &scb2, kIv.data(), DECRYPT_MODE, ciphertext.data(), 4096, output,
                              &length);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output(4096 + 16, kUntouched);
        recordApdus();
        ASSERT_EQ(c.decrypt(output.data()), ERROR_SUCCESS);
        // Counts the exchanges of a complete run. The failing runs below repeat the same call, so
        // this number points at the last chunk.
        const std::size_t exchanges = apdus().size();
        // The reply of the last chunk, and that of the one before it.
        for (const std::size_t lost : {exchanges, exchanges - 1}) {
            std::fill(output.begin(), output.end(), kUntouched);
            simulator().failExchange(lost, sim::Fate::replyLost);
            EXPECT_EQ(c.decrypt(output.data()), sim::kErrLost);
            // The whole range must be zero, including chunks that had been deciphered before the
            // failure. The 16 bytes behind it show that the wiping stops at the end of the output.
            EXPECT_EQ(output, join({Bytes(4096), Bytes(16, kUntouched)}));
        }
    }
}

using StoredKeyStreams = TokenCiphers;

const Bytes kOtherKey = pattern(32, 0x10);

TEST_F(StoredKeyStreams, StopWhileThisProcessHasStoredAnotherKeyInTheirPlace)
{
    for (const Cipher& cipher : {kSm1, kSsf33}) {
        SCOPED_TRACE(cipher.name);
        Stream stream{hCard(), cipher, ENCRYPT_MODE};
        ASSERT_EQ(stream.update(front(kPlaintext, 5)), ERROR_SUCCESS);

        // Opening a stream stores its key on the token, so this replaces the key that the first
        // stream depends on. The first stream must stop instead of going on with the wrong key,
        // but it isn't freed.
        Stream{hCard(), cipher, ENCRYPT_MODE, kOtherKey}.finish();
        EXPECT_EQ(stream.update(behind(kPlaintext, 5)), QK_ERR_GENERAL);
        ASSERT_EQ(stream.finish(), QK_ERR_GENERAL);

        // Puts the original key back. The stream still holds its first 5 bytes and hasn't taken in
        // the refused piece, so passing the rest again completes the ciphertext.
        Stream{hCard(), cipher, ENCRYPT_MODE}.finish();
        EXPECT_EQ(stream.complete(behind(kPlaintext, 5)), encrypted(cipher, kPlaintext));
    }
}

TEST_F(StoredKeyStreams, StopWhenHalfOfAnotherKeyHasBeenStored)
{
    Stream stream{hCard(), kSm1, ENCRYPT_MODE};
    // The first five exchanges lead up to the writes, the sixth stores the new first half and the
    // seventh loses the second. The token is left with a mixture that is neither key.
    simulator().failExchange(7);  // a selection, four queries, and the second half
    ASSERT_EQ(QKWriteKey(hCard(), {MN_SCB2_KEY, 0, kOtherKey.data(), 32, MN_NEEDNT_PIN, 0}), sim::kErrLost);
    ASSERT_EQ(card().key(0x6F00, 0x90)->kind, 0x15) << "the first half is the newer one";
    ASSERT_EQ(stream.finish(), QK_ERR_GENERAL);

    // Storing the whole key again repairs the mixture, and the stream that refused to finish can
    // then do so.
    ASSERT_EQ(QKWriteKey(hCard(), keyOfType(MN_SCB2_KEY)), ERROR_SUCCESS);
    EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
}

TEST_F(StoredKeyStreams, GoOnAfterAKeyThatDoesNotConcernThem)
{
    Token other{{}, 1};
    other.format();
    Stream chained{hCard(), kSm1Cbc, ENCRYPT_MODE};
    Stream ssf33{hCard(), kSsf33, ENCRYPT_MODE};

    // None of these three touches what the open streams use: an SM1 key stored for ECB doesn't
    // affect the CBC stream, the SSF33 key goes to another token, and the last one is refused for
    // its 32 bytes.
    Stream{hCard(), kSm1, ENCRYPT_MODE, kOtherKey}.finish();
    Stream{other.hCard(), kSsf33, ENCRYPT_MODE, kOtherKey}.finish();
    EXPECT_EQ(QKWriteKey(hCard(), {MN_SSF33_KEY, 0, kOtherKey.data(), 32, MN_NEEDNT_PIN, 0}),
              ERROR_INVALID_PARAMETER);

    const Bytes ciphertext = chained.complete(kPlaintext);
    EXPECT_EQ(ciphertext, encrypted(kSm1Cbc, kPlaintext));
    EXPECT_EQ(ssf33.complete(kPlaintext), encrypted(kSsf33, kPlaintext));
}

TEST_F(StoredKeyStreams, EndADecryptionOfAPartBlockWhicheverKeyIsStored)
{
    for (const Cipher& cipher : {kSm1, kSsf33}) {
        SCOPED_TRACE(cipher.name);
        Stream stream{hCard(), cipher, DECRYPT_MODE};
        // 20 bytes leave 4 over after one block, and no stored key could make that end valid. The
        // failure is therefore final, although a replaced key by itself would leave the stream
        // open.
        ASSERT_EQ(stream.update(front(encrypted(cipher, kPlaintext), 20)), ERROR_SUCCESS);
        Stream{hCard(), cipher, ENCRYPT_MODE, kOtherKey}.finish();
        EXPECT_EQ(stream.finish(), QK_ERR_GENERAL);
        DWORD length = 0;
        // QK_ERR_GENERAL stands for both a replaced key and a bad end. Asking for the size tells
        // them apart, since a stream that still existed would answer.
        EXPECT_EQ(QKSymFinal(hCard(), stream.handle(), nullptr, &length), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(StoredKeyStreams, KeepADecryptionWhoseLastBlockTheTokenFailedToDecipher)
{
    for (const Cipher& cipher : {kSm1, kSm1Cbc, kSsf33}) {
        SCOPED_TRACE(cipher.name);
        const Bytes ciphertext = encrypted(cipher, kPlaintext);
        Stream stream{hCard(), cipher, DECRYPT_MODE};
        ASSERT_EQ(stream.update(ciphertext), ERROR_SUCCESS);
        // Loses the next exchange, the one that deciphers the held block. That says nothing about
        // the padding, so the block is kept and the second finish() succeeds.
        simulator().failExchange(1);
        ASSERT_EQ(stream.finish(), sim::kErrLost);
        EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
        EXPECT_EQ(stream.output(), kPlaintext);
    }
}

TEST_F(StoredKeyStreams, LeaveNoPlaintextInTheOutputWhenTheTokenFails)
{
    Stream stream{hCard(), kSsf33, ENCRYPT_MODE};
    Bytes output(64, kUntouched);
    DWORD length = lengthOf(output);
    simulator().failExchange(1);
    EXPECT_EQ(QKSymUpdate(hCard(), stream.handle(), pattern(48, 1).data(), 48, output.data(), &length),
              sim::kErrLost);
    // Of 48 bytes the last 16 are held back, so 32 were due to be written. Those are zeroed after
    // the failure and the rest of the buffer isn't touched.
    EXPECT_EQ(output, join({Bytes(32), Bytes(32, kUntouched)}));
    EXPECT_EQ(stream.finish(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace qk::test
