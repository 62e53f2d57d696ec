// What the certificate functions say to the card, and how registration opens and closes its way to it.
#include "support/scripted/WireTest.h"

namespace qk::test {
namespace {

using testing::ElementsAre;

const Bytes kName = {'k', 'e', 'y', 's', 0};
const Bytes kCertificate = fromHex("C1 C2 C3 C4 C5");
const Exchange kSelectDF{"00A4 0000 02 6F04"};
const Exchange kNoDF{"00A4 0000 02 6F04", "6A82"};

// The token has one container, in slot 1, with a signature key and its certificate.
const std::string kDirectory = "02000000 01000000 00000000 1C000000" + toHex(Bytes(24));

class CertificatesWire : public WireTest {
protected:
    /// Has the library cache the container, so that every call begins with the DF alone.
    void loadContainer()
    {
        check({CALL(QKGetContainerNum, gives(1)),
               {kSelectDF,
                {"00A4 0200 02 7F02"},
                {"00B0 0000 28", kDirectory + "9000"},
                {"00A4 0200 02 7F21"},
                {"00B0 0000 1C", "0000000000000000 02000000 00000000 05000000 04000000 6B657973 9000"}}});
    }

    /// The calls since the last time that begin or end something.
    static std::vector<std::string> brackets()
    {
        std::vector<std::string> calls = std::exchange(script().calls, {});
        std::erase_if(calls, [](const std::string& name) {
            return !name.ends_with("Dev") && !name.ends_with("Transaction");
        });
        return calls;
    }
};

TEST_F(CertificatesWire, AReadGoesToTheCardUntilItHasSucceededOnce)
{
    loadContainer();
    const Exchange selectEF{"00A4 0200 02 7F51"};
    const Argument scratch{Bytes(5), fromHex("C1 C2 C3 C4 00")};
    check({
        {CALL(QKReadCert, kName, AT_SIGNATURE, nullptr, holds(0, 5)), {kSelectDF}},
        {CALL(QKReadCert, kName, AT_SIGNATURE, untouched(4), holds(4, 5)), {kSelectDF}, 8},
        {CALL(QKReadCert, kName, AT_KEYEXCHANGE, untouched(5), holds(5)), {kSelectDF}, QK_ERR_KEY_NOT_FOUND},
        {CALL(QKReadCert, Bytes{0}, AT_SIGNATURE, untouched(5), holds(5)),
         {kSelectDF},
         QK_ERR_CONTAINER_NOT_FOUND},
        {CALL(QKReadCert, kName, AT_SIGNATURE, scratch, holds(5)),
         {kSelectDF, selectEF, {"00B0 0000 05", "C1C2C3C4 9000"}},
         QK_ERR_READ_FILE},
        // Once its copy is in the image, the card is asked whether it still holds that certificate.
        {CALL(QKReadCert, kName, AT_SIGNATURE, gives(kCertificate, 9), holds(9, 5)),
         {kSelectDF,
          selectEF,
          {"00B0 0000 05", "C1C2C3C4C5 9000"},
          {"00A4 0200 02 7F51", "9F0C 0000 0000 0005 9000"},
          {"00B0 0000 05", "C1C2C3C4C5 9000"}}},
        {CALL(QKReadCert, kName, AT_SIGNATURE, gives(kCertificate), holds(5)), {kSelectDF}},
    });
}

TEST_F(CertificatesWire, AWriteRecreatesTheFileAndReachesTheImageOnlyWhenItSucceeds)
{
    loadContainer();
    const Call write = CALL(QKWriteCert, kName, AT_KEYEXCHANGE, kCertificate, 5);
    const Exchange deleteEF{"00E4 0200 02 7F81", "6A82"};
    const std::string create = "80E0 0000 08 7F81 0000 0F1F 0005";
    // Once the deletion has been sent, the image may hold the only copy of the old certificate: it is
    // rebuilt.
    check({
        {write, {kSelectDF, deleteEF, {create, "6982"}}, QK_ERR_SECURITY_STATUS},
        {CALL(QKReadCert, kName, AT_KEYEXCHANGE, nullptr, holds(0)),
         {kSelectDF,
          {"00A4 0200 02 7F02"},
          {"00B0 0000 28", kDirectory + "9000"},
          {"00A4 0200 02 7F21"},
          {"00B0 0000 1C", "0000000000000000 02000000 00000000 05000000 04000000 6B657973 9000"}},
         QK_ERR_KEY_NOT_FOUND},
        {write,
         {kSelectDF,
          deleteEF,
          {create},
          {"00D6 0000 05 C1C2C3C4C5"},
          {"00A4 0200 02 7F21"},
          {"00D6 0000 1C 0000000000000000 03000000 05000000 05000000 04000000 6B657973"},
          {"00A4 0200 02 7F02"},
          {"00D6 0000 28" + kDirectory}}},
        {CALL(QKReadCert, kName, AT_KEYEXCHANGE, gives(kCertificate), holds(5)), {kSelectDF}},
    });
}

TEST_F(CertificatesWire, AReplacementLeavesNoLengthInTheRecordUntilTheNewCertificateIsWhole)
{
    loadContainer();
    const auto recordWith = [](const std::string& signatureLength) -> Exchanges {
        return {{"00A4 0200 02 7F21"},
                {"00D6 0000 1C 0000000000000000 02000000 00000000" + signatureLength + "04000000 6B657973"}};
    };
    const Exchanges image{
        {"00A4 0200 02 7F02"},
        {"00B0 0000 28", kDirectory + "9000"},
        {"00A4 0200 02 7F21"},
        {"00B0 0000 1C", "0000000000000000 02000000 00000000 05000000 04000000 6B657973 9000"}};
    const Call write = CALL(QKWriteCert, kName, AT_SIGNATURE, fromHex("D1 D2 D3"), 3);
    const std::string deleteEF = "00E4 0200 02 7F51";
    const std::string create = "80E0 0000 08 7F51 0000 0F1F 0003";
    check({
        // A refused deletion leaves the old certificate and its record as they are.
        {write,
         {kSelectDF, {deleteEF, "6982"}, {deleteEF, "6982"}, {"00A4 0200 02 7F51"}, {create, "6982"}},
         QK_ERR_SECURITY_STATUS},
        {write, inOrder({{kSelectDF},
                         image,
                         {{deleteEF}},
                         recordWith("00000000"),
                         {{create}, {"00D6 0000 03 D1D2D3"}},
                         recordWith("03000000"),
                         {{"00A4 0200 02 7F02"}, {"00D6 0000 28" + kDirectory}}})},
        {CALL(QKReadCert, kName, AT_SIGNATURE, gives(fromHex("D1 D2 D3")), holds(3)), {kSelectDF}},
    });
}

TEST_F(CertificatesWire, DeletionsThatWentUnansweredLeaveItToTheCardWhetherTheOldCertificateIsThere)
{
    const Exchange deleteEF{"00E4 0200 02 7F51"};
    const Exchange selectEF{"00A4 0200 02 7F51"};
    const Exchanges recordWithoutLength{
        {"00A4 0200 02 7F21"},
        {"00D6 0000 1C 0000000000000000 02000000 00000000 00000000 04000000 6B657973"}};
    const Exchange create{"80E0 0000 08 7F51 0000 0F1F 0003"};
    const Exchanges rest{{"00D6 0000 03 D1D2D3"},
                         {"00A4 0200 02 7F21"},
                         {"00D6 0000 1C 0000000000000000 02000000 00000000 03000000 04000000 6B657973"},
                         {"00A4 0200 02 7F02"},
                         {"00D6 0000 28" + kDirectory}};
    const struct {
        const char* deletions;
        Exchanges exchanges;
        DWORD result;
    } cases[] = {
        // Nothing is changed while the card may still hold the old certificate, nor once it has refused it.
        {"both lost, and the question too",
         {deleteEF.failing(), deleteEF.failing(), selectEF.failing()},
         kTransportError},
        {"the first refused and the second lost",
         {{"00E4 0200 02 7F51", "6982"},
          deleteEF.failing(),
          selectEF,
          {"80E0 0000 08 7F51 0000 0F1F 0003", "6982"}},
         QK_ERR_SECURITY_STATUS},
        // While the file is there, the record loses the length before the creation shows why.
        {"both lost, and the file is there",
         inOrder({{deleteEF.failing(), deleteEF.failing(), selectEF},
                  recordWithoutLength,
                  {{"80E0 0000 08 7F51 0000 0F1F 0003", "6A80"}}}),
         QK_ERR_FILE_EXISTS},
        // Another caller deleted it between the question and the creation.
        {"both lost, and the file gone once asked",
         inOrder({{deleteEF.failing(), deleteEF.failing(), selectEF},
                  recordWithoutLength,
                  {create, selectEF},
                  rest}),
         0},
        {"both lost, the file gone once asked, and the creation's answer lost",
         inOrder(
             {{deleteEF.failing(), deleteEF.failing(), selectEF}, recordWithoutLength, {create.failing()}}),
         kTransportError},
        // The first was done and the second found nothing, but neither answer came back.
        {"both lost, and the file is gone",
         inOrder({{deleteEF.failing(), deleteEF.failing(), {"00A4 0200 02 7F51", "6A82"}},
                  recordWithoutLength,
                  {create},
                  rest}),
         0},
        {"the first lost",
         inOrder({{deleteEF.failing(), {"00E4 0200 02 7F51", "6A82"}}, recordWithoutLength, {create}, rest}),
         0},
    };
    loadContainer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deletions);
        check({CALL(QKWriteCert, kName, AT_SIGNATURE, fromHex("D1 D2 D3"), 3),
               inOrder({{kSelectDF}, c.exchanges}), c.result});
        if (c.result != 0)
            loadContainer();  // the image was emptied
    }
    check({CALL(QKReadCert, kName, AT_SIGNATURE, gives(fromHex("D1 D2 D3")), holds(3)), {kSelectDF}});
}

TEST_F(CertificatesWire, BadArgumentsSendNothing)
{
    for (const Call& call : {
             CALL(QKWriteCert, kName, AT_SIGNATURE, kCertificate, 0),
             CALL(QKWriteCert, kName, AT_SIGNATURE, kCertificate, 10241),
             CALL(QKWriteCert, kName, 3, kCertificate, 5),
             CALL(QKWriteCert, kName, AT_SIGNATURE, nullptr, 5),
             CALL(QKWriteCert, nullptr, AT_SIGNATURE, kCertificate, 5),
             CALL(QKReadCert, kName, 0, untouched(5), holds(5)),
             CALL(QKReadCert, kName, AT_SIGNATURE, untouched(5), nullptr),
             CALL(QKReadCert, nullptr, AT_SIGNATURE, untouched(5), holds(5)),
             CALL(QKImportP12Cert, kName, 0, kCertificate, 0, nullptr),
         })
        check({call, {}, 87});
}

TEST_F(CertificatesWire, RegistrationByHandleReportsItsFirstFailure)
{
    loadContainer();
    brackets();
    const Call registration = CALL(QKRegistCertByHandle, kName);

    script().failures["VXEndTransaction"] = kTransportError;
    check({registration, {kNoDF}, QK_ERR_DF_NOT_FOUND});
    EXPECT_THAT(brackets(), ElementsAre("VXBeginTransaction", "VXEndTransaction"));

    // A failed read is none of them.
    check({registration, {kSelectDF, kNoDF}, kTransportError});
    EXPECT_THAT(brackets(), ElementsAre("VXBeginTransaction", "VXEndTransaction"));

    script().failures = {{"VXBeginTransaction", kTransportError}};
    check({registration, {}, kTransportError});
    EXPECT_THAT(brackets(), ElementsAre("VXBeginTransaction"));
}

TEST_F(CertificatesWire, RegistrationByHandleLeavesTheCallersTransactionOpen)
{
    loadContainer();
    ASSERT_EQ(QKBeginTransaction(card), 0U);
    brackets();
    check({CALL(QKRegistCertByHandle, kName), {kSelectDF, kNoDF}});
    EXPECT_THAT(brackets(), ElementsAre());
    EXPECT_EQ(QKEndTransaction(card), 0U);
    EXPECT_THAT(brackets(), ElementsAre("VXEndTransaction"));
}

TEST_F(CertificatesWire, RegistrationByReaderNameClosesWhateverItOpened)
{
    const Exchange selectMF{"00A4 0000 02 3F00"};
    const struct {
        const char* failing;
        Exchanges exchanges;
        DWORD result;
        std::vector<std::string> brackets;
    } cases[] = {
        {"VXConnectDev", {}, kTransportError, {"VXConnectDev"}},
        {"VXGetSerialNum", {selectMF}, kTransportError, {"VXConnectDev", "VXDisconnectDev"}},
        {"VXBeginTransaction",
         {selectMF},
         kTransportError,
         {"VXConnectDev", "VXBeginTransaction", "VXDisconnectDev"}},
        {"VXEndTransaction",
         {selectMF, kNoDF},
         QK_ERR_DF_NOT_FOUND,
         {"VXConnectDev", "VXBeginTransaction", "VXEndTransaction", "VXDisconnectDev"}},
    };
    brackets();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        script().failures = {{c.failing, kTransportError}};
        expect(c.exchanges);
        EXPECT_EQ(QKRegistCertByReaderName(kOtherReader, "Our CSP"), c.result);
        EXPECT_EQ(brackets(), c.brackets);
        verifyExchanges();
    }
}

}  // namespace
}  // namespace qk::test
