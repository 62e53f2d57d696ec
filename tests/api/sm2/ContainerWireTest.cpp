/*
 * Pins down the exchanges behind the calls that work on a container's keys. The helpers spell out
 * the container's directory and record, how they are read and how they are written back. The
 * fixture first has the library cache them, after which a call starts by selecting the DF alone.
 * Several failing calls drop that cache, so the next case in a table must expect the image to be
 * read again, and the order of the cases matters. Most tests follow a change up to the write-back,
 * which must come after the card has accepted the key.
 */
#include "api/sm2/Sm2WireTest.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// The terminating zero belongs to the argument; the record holds the four letters without it.
const Bytes kName = {'k', 'e', 'y', 's', 0};
const Bytes kBlock = pattern(112, 0x20);
const Bytes kCoordinates = slice(kPoint, 1, 64);
// A point of 65 bytes and 3 of filling make the 0x44 bytes that are read from a public key file.
const Bytes kPublicFile = join({kPoint, Bytes(3)});

// In the sequences below, these two queries come directly before a key file is created.
const Exchanges kDeviceInfo = {{"80CA 000D 02", "0080 9000"}, {"80CA 0002 02", "4000 9000"}};

// The token has one container, in slot 2. It was the last one used, and it has both certificates.

std::string directory(const std::string& lastSlot)
{
    // 40 bytes in all, the 0x28 of the read and write commands. The numbers are little-endian:
    // slot 2 is 02000000, and 1C000000 is the 28 bytes of a record.
    return "04000000" + lastSlot + "00000000 00000000 1C000000" + toHex(Bytes(20));
}

// In `flags`, 01 stands for the exchange pair and 02 for the signature pair, so both give 03. A
// key type of 02 marks SM2. The name follows its length, and the whole comes to 28 bytes, or 0x1C.
std::string record(const std::string& keyType, const std::string& flags,
                   const std::string& signatureCertificate = "22020000")
{
    return keyType + "00000000000000" + flags + "000000 11010000" + signatureCertificate +
           "04000000 6B657973";
}

// The record goes out before the directory, whose last slot becomes FFFFFFFF.
Exchanges writeBack(const std::string& newRecord)
{
    return {{"00A4 0200 02 7F22"},
            {"00D6 0000 1C" + newRecord},
            {"00A4 0200 02 7F02"},
            {"00D6 0000 28" + directory("FFFFFFFF")}};
}

/// The directory and the record, as a call that finds no image in the cache reads them.
Exchanges imageFromCard(const std::string& keyType = "00")
{
    return {{"00A4 0200 02 7F02"},
            {"00B0 0000 28", directory("02000000") + "9000"},
            {"00A4 0200 02 7F22"},
            {"00B0 0000 1C", record(keyType, "00") + "9000"}};
}

class ContainerWire : public WireTest {
protected:
    /// Has the library cache the container, so that every call begins with the DF alone.
    void loadContainer(const std::string& keyType = "00")
    {
        // Counting the containers is enough to make the library read the image. The flags are 00,
        // so the container starts without keys.
        check({CALL(QKGetContainerNum, gives(1)), inOrder({kSelectContainerDf, imageFromCard(keyType)})});
        context.dwCosVersion = 0x4100;
    }
};

TEST_F(ContainerWire, GenerationAlwaysMakesTheSignaturePairAndEndsItsCertificate)
{
    loadContainer();
    // `image` is empty while the cache holds the container. `privateType` is the first byte of the
    // private key file's descriptor, and `publicFile` answers the final read, from which the
    // caller's record is filled.
    const auto generation = [](const Exchanges& image, const std::string& privateType,
                               const std::string& publicFile) {
        return inOrder({kSelectContainerDf,
                        image,
                        {{"00E4 0200 02 7F42", "6A82"},
                         {"00E4 0200 02 7F32", "6A82"},
                         {"80E0 0000 08 7F42 0A00 0F1F 0044"}},
                        kDeviceInfo,
                        {{"80E0 0000 08 7F32" + privateType + "00 1F1F 0024"},
                         {"E002 0000 04 7F32 7F42"},
                         {"00A4 0200 02 7F42"},
                         {"00B0 0000 44", publicFile}}});
    };
    // The pair exists on the card, but its public half came back short. The call fails without a
    // write-back, so the record does not mention the new pair.
    check({CALL(QKGenSM2KeyPair, kName, AT_SIGNATURE, untouched(136)),
           generation({}, "10", givingShort(kPublicFile)), QK_ERR_READ_FILE});

    // The failure left no image in the cache.
    context.dwCosVersion = 0x40FF;
    // AT_KEYEXCHANGE leads to the same files, 7F32 and 7F42. The lower version, 0x40FF instead of
    // 0x4100, changes the private file's type from 10 to 0B. The record loses its signature
    // certificate and keeps the other one. The eight extra bytes are the head of the caller's
    // record: 8 + 128 = 136.
    check({CALL(QKGenSM2KeyPair, kName, AT_KEYEXCHANGE,
                gives(rightAligned(kPoint, fromHex("00010200 00010000")))),
           inOrder({generation(imageFromCard(), "0B", giving(kPublicFile)),
                    writeBack(record("02", "02", "00000000"))})});
}

TEST_F(ContainerWire, WrittenKeysKeepTheCertificates)
{
    loadContainer();
    // The first byte is deliberately wrong. The card must still receive kPoint, so the library
    // replaces that byte and takes over just the 64 bytes of coordinates.
    const Bytes givenPoint = join({Bytes{0x77}, kCoordinates});
    const LogWatch log;
    // The second call builds on the first: the cached flags go from 01 to 03, and no image is read
    // in between. Its length of 0 does no harm, 65 bytes are written anyway. Both certificates
    // survive, unlike after a generation.
    check({
        {CALL(QKWriteSM2Key, kName, AT_KEYEXCHANGE, kPrivateKey, 32),
         inOrder({kSelectContainerDf,
                  {{"00E4 0200 02 7F62", "6A82"}},
                  kDeviceInfo,
                  {{"80E0 0000 08 7F62 1000 1F1F 0024"}, {"00D6 0000 20" + toHex(kPrivateKey)}},
                  writeBack(record("02", "01"))})},
        {CALL(QKWriteSM2PubKey, kName, AT_SIGNATURE, givenPoint, 0),
         inOrder({kSelectContainerDf,
                  {{"00E4 0200 02 7F42"}},
                  kDeviceInfo,
                  {{"80E0 0000 08 7F42 0A00 1F1F 0044"}, {"00D6 0000 41" + toHex(kPoint)}},
                  writeBack(record("02", "03"))})},
    });
    // The private key is masked, whereas the public key is traced twice, as given and as written.
    EXPECT_THAT(log.linesOf("QKWriteSM2Key"),
                ElementsAre("AT_KEYEXCHANGE", "pbPriKey = ******", "dwRet [out] = 0 , 0x00000000 "));
    EXPECT_THAT(log.linesOf("QKWriteSM2PubKey"),
                ElementsAre("AT_SIGNATURE", "pbPubKey = " + toHex(givenPoint), "bPubKey = " + toHex(kPoint),
                            "dwRet [out] = 0 , 0x00000000 "));

    // The key spec is checked before the length, so a call with both wrong reports the key spec. A
    // null key counts as a wrong length.
    check({
        {CALL(QKWriteSM2Key, kName, AT_SIGNATURE, kPrivateKey, 31), {}, QK_ERR_SM2_KEY_LENGTH},
        {CALL(QKWriteSM2Key, kName, AT_SIGNATURE, nullptr, 32), {}, QK_ERR_SM2_KEY_LENGTH},
        {CALL(QKWriteSM2Key, kName, 3, kPrivateKey, 31), {}, QK_ERR_INVALID_KEYSPEC},
        {CALL(QKWriteSM2PubKey, kName, 0, kPoint, 65), {}, QK_ERR_INVALID_KEYSPEC},
    });
}

TEST_F(ContainerWire, OnlyTheCardsRefusalLeadsToTheExchangeKey)
{
    loadContainer();
    // One signing command with the key file `id`; its 0x20 bytes of data are the digest.
    const auto attempt = [](const std::string& id, const std::string& reply) {
        return Exchange{"E003" + id + "20" + toHex(kDigest), reply};
    };
    const auto sending = [](const Exchanges& attempts) { return inOrder({kSelectContainerDf, attempts}); };
    const Call signs = CALL(QKSM2SignByCon, kName, kDigest, 32, gives(signatureRecord(kSignature)));
    const Call fails = CALL(QKSM2SignByCon, kName, kDigest, 32, untouched(128));
    // A refusal such as 6A82 or 6982 for the signature key makes the library try 7F62. A lost
    // command or a short signature ends the call at once, since neither says that the key is
    // missing. These failures keep the cached image: the following case again begins with the DF
    // alone.
    check({
        {signs, sending({attempt("7F32", giving(kSignature))})},
        {signs, sending({attempt("7F32", "6A82"), attempt("7F62", giving(kSignature))})},
        {fails, sending({attempt("7F32", "6982"), attempt("7F62", "6A82")}), QK_ERR_CARD_RESPONSE},
        {fails, sending({attempt("7F32", "9000").failing()}), kTransportError},
        {fails, sending({attempt("7F32", givingShort(kSignature))}), QK_ERR_CARD_RESPONSE},
        {CALL(QKSM2SignByCon, kName, pattern(252), 252, untouched(128)), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(ContainerWire, DecryptionSettlesItsLengthsWithoutTheCard)
{
    loadContainer();
    const Bytes ciphertext = ciphertextRecord(kCiphertext);
    const auto answered = [](const std::string& reply) {
        return inOrder({kSelectContainerDf, {{"E006 7F62 75" + toHex(kCiphertext), reply}}});
    };
    // The record states the plaintext's length, so a query or a short buffer is settled before the
    // card is involved, and a claimed length of 0 or 257 is refused even for a query. The last
    // case has the card return 21 bytes where 20 were claimed: the buffer stays untouched and the
    // length reports 21.
    check({
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertext, nullptr, holds(0, 20))},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertext, untouched(19), holds(19, 20)),
         {},
         ERROR_NOT_ENOUGH_MEMORY},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertextClaiming(0), nullptr, holds(0)),
         {},
         ERROR_INVALID_PARAMETER},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertextClaiming(257), untouched(300), holds(300)),
         {},
         ERROR_INVALID_PARAMETER},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertext, gives(kPlaintext, 30), holds(30, 20)),
         answered(giving(kPlaintext))},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertext, untouched(20), holds(20)),
         answered(givingShort(kPlaintext)), QK_ERR_CARD_RESPONSE},
        {CALL(QKSM2DecryptByCon, kName, 1, ciphertext, untouched(20), holds(20, 21)),
         answered(giving(pattern(21))), ERROR_NOT_ENOUGH_MEMORY},
    });
}

TEST_F(ContainerWire, AnExportedKeyIsRightAlignedAndHasNoHead)
{
    loadContainer();
    // The reply to the selection ends in 0044, and the read asks for the same 0x44 bytes.
    const auto reading = [](const std::string& reply) {
        return inOrder({kSelectContainerDf,
                        {{"00A4 0200 02 7F72", "9F0C 00000000 0044 9000"}, {"00B0 0000 44", reply}}});
    };
    // A key spec of 0 is noticed only after the DF has been selected. A short file yields no
    // partial key.
    check({
        {CALL(QKExportSM2PubKey, kName, AT_KEYEXCHANGE, gives(rightAligned(kPoint))),
         reading(giving(kPublicFile))},
        {CALL(QKExportSM2PubKey, kName, AT_KEYEXCHANGE, untouched(136)), reading(givingShort(kPublicFile)),
         QK_ERR_READ_FILE},
        {CALL(QKExportSM2PubKey, kName, 0, untouched(136)), kSelectContainerDf, ERROR_INVALID_PARAMETER},
    });
}

/// After a failure, the image comes from the card.
Exchanges newExchangeFiles(const Exchanges& image = {})
{
    // The old exchange pair is deleted before its replacement arrives, so an import that fails
    // later has already lost it. The public file is deleted and created ahead of the private one.
    return inOrder(
        {kSelectContainerDf,
         image,
         {{"00E4 0200 02 7F72"}, {"00E4 0200 02 7F62", "6A82"}, {"80E0 0000 08 7F72 0A00 0F1F 0044"}},
         kDeviceInfo,
         {{"80E0 0000 08 7F62 1000 1F1F 0024"}}});
}

TEST_F(ContainerWire, AnEnvelopeIsRecordedOnlyOnceTheCardHasTakenIt)
{
    loadContainer();
    // The point is written in the clear before the envelope is sent, so a refused envelope leaves
    // it behind in the new public file.
    const auto start = [](const Exchanges& image = {}) {
        return inOrder({newExchangeFiles(image), {{"00A4 0200 02 7F72"}, {"00D6 0000 41" + toHex(kPoint)}}});
    };
    // 0x72 is 114: the byte 04, the block of 112 and a closing byte for the algorithm, 00 for SCB2
    // or 02 for SM4. 7F32 is the container's private signature key, the one the envelope was made
    // for.
    const std::string sessionKey = "E00A 7F32 72 04" + toHex(kBlock);
    const std::string privateKey = "7F62 20" + toHex(kPrivateKey);
    const Call underScb2 = CALL(QKImportSM2, kName, kBlock, kPrivateKey, kCoordinates);
    const Call underSm4 = CALL(QKImportSM2BySM4Enc, kName, kBlock, kPrivateKey, kCoordinates);
    // The first case fails at the session key, the second at the private key. The parameter read
    // afterwards is still 0 and has to come from the card, which shows that neither attempt was
    // recorded. That read also refills the cache for the successful imports below.
    check({
        {underScb2, inOrder({start(), {{sessionKey + "00", "6982"}}}), QK_ERR_CARD_RESPONSE},
        {underSm4, inOrder({start(imageFromCard()), {{sessionKey + "02"}, {"E00D" + privateKey, "6982"}}}),
         QK_ERR_CARD_RESPONSE},
        {CALL(QKGetContainerParam, kName, gives(0)), inOrder({kSelectContainerDf, imageFromCard()})},
    });

    const LogWatch log;
    check({
        {underScb2, inOrder({start(),
                             {{sessionKey + "00", "9000", 512}, {"E00C" + privateKey, "9000", 512}},
                             writeBack(record("02", "01"))})},
        {underSm4, inOrder({start(),
                            {{sessionKey + "02", "9000", 128}, {"E00D" + privateKey, "9000", 512}},
                            writeBack(record("02", "01"))})},
    });
    // The trace holds the handle and the result, and nothing of the key material.
    for (const Call& call : {underScb2, underSm4})
        EXPECT_THAT(log.linesOf(call.name), ElementsAre(StartsWith("hCard = 0x"), "dwRet = 0 , 0x00000000 "));
}

TEST_F(ContainerWire, AKeyPairBlockIsRecordedToo)
{
    loadContainer();
    // The two file ids add 4 bytes to the block, so 119 become 123, or 0x7B. One byte more is
    // refused as an argument.
    const Call longest = CALL(QKImportSM2KeyPair, kName, pattern(119), 119);
    const std::string command = "E00C 0000 7B" + toHex(pattern(119)) + "7F62 7F72";
    // The single command names both files, so no separate write of the point is expected. Its
    // refusal leaves the record unwritten and the cache empty, hence the image in the second case.
    check({
        {longest, inOrder({newExchangeFiles(), {{command, "6982"}}}), QK_ERR_SECURITY_STATUS},
        {longest,
         inOrder(
             {newExchangeFiles(imageFromCard()), {{command, "9000", 128}}, writeBack(record("02", "01"))})},
    });
}

// An import starts by deleting the existing exchange pair, so a bad argument found later would
// cost the container its key. The empty exchange list proves that the check comes first.
TEST_F(ContainerWire, ImportsCheckTheirArgumentsBeforeTheyDeleteAnything)
{
    for (const Call& call : {
             CALL(QKImportSM2, kName, nullptr, kPrivateKey, kCoordinates),
             CALL(QKImportSM2, kName, kBlock, kPrivateKey, nullptr),
             CALL(QKImportSM2BySM4Enc, kName, kBlock, nullptr, kCoordinates),
             CALL(QKImportSM2KeyPair, kName, nullptr, 97),
             CALL(QKImportSM2KeyPair, kName, kBlock, 0),
             CALL(QKImportSM2KeyPair, kName, pattern(120), 120),
         })
        check({call, {}, ERROR_INVALID_PARAMETER});
}

TEST_F(ContainerWire, AnAgreementBeginsWithALeftAlignedPointAndConstantData)
{
    loadContainer("02");
    // The same 16 bytes and the length of 16 are expected whether the card answers or refuses.
    // They cannot come from the card, whose command asks for the 0x41 bytes of a point and no
    // more. On failure the point is delivered as zeros.
    const auto delivering = [](const Bytes& point) {
        return CALL(QKSM2KeyAgreementInit, kName, gives(leftAligned(point)), 0xFFFFFFFF, gives(pattern(16)),
                    holds(0, 16));
    };
    const auto answered = [](const std::string& reply) {
        return inOrder({kSelectContainerDf, {{"E002 0001 41", reply}}});
    };
    check({
        {delivering(kPoint), answered(giving(kPoint))},
        {delivering(Bytes(65)), answered("6982"), QK_ERR_SECURITY_STATUS},
        {delivering(Bytes(65)), answered(givingShort(kPoint)), QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(ContainerWire, AnAgreementUsesTheDefaultIdForBothPartiesAndLeavesThePeersKey)
{
    loadContainer("02");
    // The length 0x10, then the digits 1234567812345678 in ASCII.
    const std::string id = "10 31323334353637383132333435363738";
    const Bytes temporaryPoint = join({Bytes{0x04}, pattern(64, 0xA0)});
    const Bytes ownZ(32, 0x11);
    const Bytes peerZ(32, 0x22);
    const auto agreement = [&](DWORD keyType, DWORD isSender) {
        return CALL(QKSM2KeyAgreement, keyType, isSender, kName, leftAligned(kPoint),
                    leftAligned(temporaryPoint), 7, 7);
    };
    // The own hash is computed from 7F42. The peer's point first needs a file of its own, 7F4A,
    // which is created anew and not deleted at the end. The final command carries the key's id,
    // two points and two hashes: 2 + 65 + 65 + 32 + 32 = 196, or 0xC4.
    const auto endingWith = [&](const std::string& header) {
        return inOrder({kSelectContainerDf,
                        {{"E000 7F42" + id, giving(ownZ)},
                         {"00E4 0200 02 7F4A", "6A82"},
                         {"80E0 0000 08 7F4A 0A00 0F1F 0044"},
                         {"00D6 0000 41" + toHex(kPoint)},
                         {"E000 7F4A" + id, giving(peerZ)},
                         {header + "C4 7F32" + toHex(join({kPoint, temporaryPoint, ownZ, peerZ}))}}});
    };
    // The first two cases differ in key type and role, and the header changes from 0001 to 0100.
    // In the third, the short first hash ends the call before the peer's file is touched.
    check({
        {agreement(MN_SCB2_KEY, 1), endingWith("E007 0001")},
        {agreement(MN_SSF33_KEY, 2), endingWith("E007 0100")},
        {agreement(MN_SCB2_KEY, 1), inOrder({kSelectContainerDf, {{"E000 7F42" + id, givingShort(ownZ)}}}),
         QK_ERR_CARD_RESPONSE},
    });
}

TEST_F(ContainerWire, AnAgreementNeedsTheSm2MarkAndASessionKeyImportDoesNot)
{
    loadContainer();
    const Bytes peer = leftAligned(kPoint);
    // The container was loaded with key type 00. Both agreement calls stop after the DF and leave
    // their outputs alone, while the import of a session key goes through on the same container. A
    // block of 122 bytes is refused without an exchange.
    check({
        {CALL(QKSM2KeyAgreementInit, kName, untouched(136), 0, untouched(16), untouched()),
         kSelectContainerDf, QK_ERR_ALG_NOT_SUPPORTED},
        {CALL(QKSM2KeyAgreement, MN_SCB2_KEY, 1, kName, peer, peer, 0, 0), kSelectContainerDf,
         QK_ERR_ALG_NOT_SUPPORTED},
        {CALL(QKSM2ImportSessionKey, MN_SM4_KEY, kName, kBlock, 112),
         inOrder({kSelectContainerDf, {{"E00A 7F32 72 04" + toHex(kBlock) + "02"}}})},
        {CALL(QKSM2ImportSessionKey, MN_SM4_KEY, kName, pattern(122), 122), {}, ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
