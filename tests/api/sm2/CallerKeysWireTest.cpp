/*
 * Pins down the exact exchanges with the card when the caller supplies the key. An Operation
 * describes one function: the key goes into a temporary file, the command names that file, and the
 * file is deleted again. Its helpers build that sequence, and the tests change single replies in
 * it to see which result comes out and whether the deletion still happens. Further tests cover
 * refused arguments, buffer lengths, the trace and the export of a session key.
 */
#include "api/sm2/Sm2WireTest.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using CallerKeysWire = WireTest;

const Bytes kPublicRecord = rightAligned(kPoint);
const Bytes kPrivateRecord = privateRecord(kPrivateKey);
const Bytes kSignatureRecord = signatureRecord(kSignature);
const Bytes kCiphertextRecord = ciphertextRecord(kCiphertext);

/// One of the four functions, and its exchanges when all goes well.
struct Operation {
    Call call;
    std::string id;
    // Six bytes that follow the two-byte file id in the creation command, which makes the 08 of
    // its length.
    std::string descriptor;
    // The body of the write command, led by its length: 0x20 for a private key of 32 bytes, 0x41
    // for a point of 65.
    std::string keyWithLength;
    Exchange command;
    // The result when the command succeeded but the card then refused to delete the file. Signing
    // and verification still report success, encryption and decryption do not.
    DWORD resultWhenNotDeleted;

    Exchange deletion(const char* reply = "9000") const { return {"00E4 0200 02" + id, reply}; }
    Exchange creation(const char* reply = "9000") const { return {"80E0 0000 08" + id + descriptor, reply}; }
    Exchange writing(const char* reply = "9000") const { return {"00D6 0000" + keyWithLength, reply}; }

    /// The steps between the deletion of an old file and that of the new one.
    Exchanges around(const Exchanges& steps, const char* lastReply = "9000") const
    {
        // The first deletion finds no old file. 6A82 there is the normal case and does not stop
        // the call.
        return inOrder({kSelectContainerDf, {deletion("6A82"), creation()}, steps, {deletion(lastReply)}});
    }

    Exchanges succeeding() const { return around({writing(), command}); }
};

const Operation kSign{CALL(QKSM2Sign, kPrivateRecord, kDigest, 32, gives(kSignatureRecord)),
                      "7F3A",
                      "1000 0F1F 0024",
                      "20" + toHex(kPrivateKey),
                      {"E003 7F3A 20" + toHex(kDigest), giving(kSignature)},
                      ERROR_SUCCESS};
// The command carries digest and signature together: 32 + 64 = 96 bytes, or 0x60.
const Operation kVerify{CALL(QKSM2Verify, kPublicRecord, kDigest, 32, kSignatureRecord),
                        "7F4A",
                        "0A00 0F1F 0044",
                        "41" + toHex(kPoint),
                        {"E004 7F4A 60" + toHex(kDigest) + toHex(kSignature)},
                        ERROR_SUCCESS};
const Operation kEncrypt{CALL(QKSM2Encrypt, kPublicRecord, kPlaintext, 20, gives(kCiphertextRecord)),
                         "7F7A",
                         "0A00 0F1F 0044",
                         "41" + toHex(kPoint),
                         {"E005 7F7A 14" + toHex(kPlaintext), giving(kCiphertext)},
                         QK_ERR_CARD_RESPONSE};
// The 0x75 bytes of the command are the point (65), the cipher (20) and the hash (32). The buffer
// offers 30 bytes, and the length drops from 30 to 20.
const Operation kDecrypt{
    CALL(QKSM2Decrypt, kPrivateRecord, kCiphertextRecord, gives(kPlaintext, 30), holds(30, 20)),
    "7F6A",
    "1000 0F0F 0024",
    "20" + toHex(kPrivateKey),
    {"E006 7F6A 75" + toHex(kCiphertext), giving(kPlaintext)},
    QK_ERR_CARD_RESPONSE};

TEST_F(CallerKeysWire, TheTemporaryFileIsDeletedOnEveryPathAndTheFirstFailureIsTheResult)
{
    for (const Operation& o : {kSign, kVerify, kEncrypt, kDecrypt}) {
        SCOPED_TRACE(o.call.name);
        check({o.call, o.succeeding()});

        // Sets up the exchanges, runs the call and verifies them before it hands back the result,
        // so that one call can be tried with many replies.
        const auto resultOf = [&](const Exchanges& exchanges) {
            expect(exchanges);
            const DWORD result = o.call.result(card);
            verifyExchanges();
            return result;
        };
        // A refused write skips the command but not the deletion.
        EXPECT_EQ(resultOf(o.around({o.writing("6982")})), QK_ERR_SECURITY_STATUS);
        // Two failures in a row: the lost command decides the result, and the refused deletion
        // does not replace it.
        EXPECT_EQ(resultOf(o.around({o.writing(), o.command.failing()}, "6985")), kTransportError);
        EXPECT_EQ(resultOf(o.around({o.writing(), o.command}, "6985")), o.resultWhenNotDeleted);
        // Creation is attempted even though the old file could not be deleted. When it fails as
        // well, the call ends there, with no second deletion.
        EXPECT_EQ(resultOf(inOrder({kSelectContainerDf, {o.deletion("6985"), o.creation("6A80")}})),
                  QK_ERR_FILE_EXISTS);
    }
}

TEST_F(CallerKeysWire, AShortReplyIsNoResult)
{
    // The operation is taken by value, so that cutting its reply leaves the shared constants
    // whole.
    const auto cutShort = [](Operation operation) {
        operation.command.data.pop_back();
        return operation.succeeding();
    };
    // The file is deleted as usual and the output stays untouched. Verification is absent because
    // its reply carries no data that could be cut.
    check({
        {CALL(QKSM2Sign, kPrivateRecord, kDigest, 32, untouched(128)), cutShort(kSign), QK_ERR_CARD_RESPONSE},
        {CALL(QKSM2Encrypt, kPublicRecord, kPlaintext, 20, untouched(452)), cutShort(kEncrypt),
         QK_ERR_CARD_RESPONSE},
        {CALL(QKSM2Decrypt, kPrivateRecord, kCiphertextRecord, untouched(20), holds(20)), cutShort(kDecrypt),
         QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(CallerKeysWire, DataThatTheCommandCannotCarryNeverReachesTheCard)
{
    const Bytes data = pattern(257);
    // A signature adds 64 bytes to the digest, so 188 reaches the same 252 that signing refuses.
    // 0xFFFFFFE0 + 64 wraps round to 32 in 32 bits, so a check of the sum alone would let it pass.
    // The empty exchange list means that not even the DF is selected.
    for (const Call& call : {
             CALL(QKSM2Sign, kPrivateRecord, data, 0, untouched(128)),
             CALL(QKSM2Sign, kPrivateRecord, data, 252, untouched(128)),
             CALL(QKSM2Verify, kPublicRecord, data, 0, kSignatureRecord),
             CALL(QKSM2Verify, kPublicRecord, data, 188, kSignatureRecord),
             CALL(QKSM2Verify, kPublicRecord, data, 0xFFFFFFE0, kSignatureRecord),
             CALL(QKSM2Encrypt, kPublicRecord, data, 0, untouched(452)),
             CALL(QKSM2Encrypt, kPublicRecord, data, 257, untouched(452)),
             CALL(QKSM2Decrypt, kPrivateRecord, ciphertextClaiming(0), untouched(300), holds(300)),
             CALL(QKSM2Decrypt, kPrivateRecord, ciphertextClaiming(257), untouched(300), holds(300)),
         })
        check({call, {}, ERROR_INVALID_PARAMETER});
}

TEST_F(CallerKeysWire, ASizeQueryDecryptsAndAShortBufferIsMoreData)
{
    // Even a query with a null buffer runs the full sequence, temporary file included. The short
    // buffer does too: it stays untouched, and the length changes from 19 to 20.
    check({
        {CALL(QKSM2Decrypt, kPrivateRecord, kCiphertextRecord, nullptr, holds(0, 20)), kDecrypt.succeeding()},
        {CALL(QKSM2Decrypt, kPrivateRecord, kCiphertextRecord, untouched(19), holds(19, 20)),
         kDecrypt.succeeding(), ERROR_MORE_DATA},
    });
}

TEST_F(CallerKeysWire, EncryptionTracesWhatItWroteAndNoPlaintext)
{
    // `shown` caps the bytes expected per field. 32 covers each field whole, since the cipher has
    // 20 bytes and the others 32, while 0 leaves the values empty.
    const auto linesWith = [](std::size_t shown, const std::string& length, const std::string& result) {
        const auto field = [&](const std::string& name, std::size_t offset, std::size_t size) {
            return "pmn_SM2_Pub_Crypto_st->" + name +
                   " [out] = " + toHex(slice(kCiphertext, offset, std::min(size, shown)));
        };
        // ElementsAre fixes number and order of the lines, so an additional line that gave the
        // plaintext away would fail the test.
        return testing::ElementsAre(
            testing::StartsWith("hCard = 0x"),
            "pmn_SM2_pub_st->XCoordinate [in] = " + toHex(slice(kPoint, 1, 32)),
            "pmn_SM2_pub_st->YCoordinate [in] = " + toHex(slice(kPoint, 33, 32)), "pbInData [in] = ******",
            "dwInDataLen [in] = 20, 0x00000014", field("XCoordinate", 1, 32), field("YCoordinate", 33, 32),
            field("Cipher", 65, 20), field("HASH", 85, 32),
            "pmn_SM2_Pub_Crypto_st->dwCipherLen [out] = " + length, testing::HasSubstr(result));
    };

    // The record is filled even though the file could not be deleted.
    const LogWatch filled;
    check({kEncrypt.call, kEncrypt.around({kEncrypt.writing(), kEncrypt.command}, "6985"),
           QK_ERR_CARD_RESPONSE});
    EXPECT_THAT(filled.linesOf("QKSM2Encrypt"), linesWith(32, "20, 0x00000014", "0x88000044"));

    const LogWatch failed;
    // The record given to the second call claims a length of 0, and the trace shows that length
    // with empty fields. The expected lines are those of one call, ending in the refused write.
    check({
        {CALL(QKSM2Encrypt, kPublicRecord, nullptr, 20, untouched(452)), {}, ERROR_INVALID_PARAMETER},
        {CALL(QKSM2Encrypt, kPublicRecord, kPlaintext, 20, ciphertextClaiming(0)),
         kEncrypt.around({kEncrypt.writing("6982")}), QK_ERR_SECURITY_STATUS},
    });
    EXPECT_THAT(failed.linesOf("QKSM2Encrypt"), linesWith(0, "0, 0x00000000", "0x88000043"));
}

// The recipient's point comes in as a left-aligned record but travels as 65 plain bytes. As the
// card is asked first, a null or short buffer costs a full exchange and then learns the 112 bytes
// it needs. The key type is checked between the two: MN_SM4_KEY is refused after the DF has been
// selected and before the command is sent.
TEST_F(CallerKeysWire, ASessionKeyIsExportedBeforeTheBufferIsLookedAt)
{
    const Bytes recipient = leftAligned(kPoint);
    const Bytes block = pattern(112);
    const auto answered = [](const Bytes& data) {
        return inOrder({kSelectContainerDf, {{"E009 0000 41" + toHex(kPoint), giving(data)}}});
    };
    check({
        {CALL(QKSM2ExportSessionKey, MN_SCB2_KEY, recipient, gives(block, 120), holds(120, 112)),
         answered(block)},
        {CALL(QKSM2ExportSessionKey, MN_SCB2_KEY, recipient, nullptr, holds(0, 112)), answered(block)},
        {CALL(QKSM2ExportSessionKey, MN_SCB2_KEY, recipient, untouched(111), holds(111, 112)),
         answered(block), ERROR_NOT_ENOUGH_MEMORY},
        {CALL(QKSM2ExportSessionKey, MN_SCB2_KEY, recipient, untouched(112), holds(112)), answered({}),
         QK_ERR_CARD_RESPONSE},
        {CALL(QKSM2ExportSessionKey, MN_SM4_KEY, recipient, untouched(112), holds(112)), kSelectContainerDf,
         ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
