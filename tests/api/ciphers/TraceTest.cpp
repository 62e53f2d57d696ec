/*
 * Checks what the log shows of each cipher call: keys and plaintext appear as asterisks, while the
 * IV and ciphertext are printed in hex. A LogWatch created before the calls supplies their lines
 * by function name. Some tests compare the full list in order, others look for single lines or for
 * text that must be absent.
 */
#include "api/ciphers/Ciphers.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::StartsWith;

using CipherTraces = CipherTest;

// Handle values change from run to run, so these two match the beginning of the line alone.
const auto kHandleLine = StartsWith("hCard = 0x");
const auto kContextLine = StartsWith("hSymCtx = 0x");
constexpr const char* kSuccessLine = "dwRet = 0 , 0x00000000 ";

TEST_F(CipherTraces, AnEncryptingStreamShowsOnlyTheCiphertextThatItWrote)
{
    const LogWatch log;
    // Of the 10 bytes the update writes one block of 8 and holds 2 back, which the final call pads
    // to another 8. The log must show the bytes written and not the capacities, which are 10 + 16
    // = 26 for the update and 32 for the final call.
    const Bytes ciphertext = Stream{hCard(), kDesCbc, ENCRYPT_MODE}.complete(pattern(10));
    EXPECT_THAT(log.linesOf("QKSymInit"),
                ElementsAre(kHandleLine, "dwAlgID [in] = QK_ALG_DES", "pbKey [in] = ******",
                            "dwKeyBitLen [in] = 64 , 0x00000040", "bIV [in] = " + toHex(kIv),
                            "dwIVLen [in] = 16 , 0x00000010", "dwSaltLen [in] = 0 , 0x00000000",
                            "dwModeOperation = CBC_MODE", "dwEncrypt = ENCRYPT_MODE",
                            StartsWith("*hSymCtx = 0x"), kSuccessLine));
    EXPECT_THAT(log.linesOf("QKSymUpdate"),
                ElementsAre(kHandleLine, kContextLine, "pbInData [in] = ******",
                            "dwInDataLen [in] = 10 , 0x0000000a", "*pdwOutDataLen [in] = 26 , 0x0000001a",
                            "pbOutData [out] = " + toHex(front(ciphertext, 8)),
                            "*pdwOutDataLen [out] = 8 , 0x00000008", kSuccessLine));
    EXPECT_THAT(log.linesOf("QKSymFinal"),
                ElementsAre(kHandleLine, kContextLine, "pbOutData [in] = ******",
                            "*pdwOutDataLen [in] = 32 , 0x00000020",
                            "pbOutData [out] = " + toHex(behind(ciphertext, 8)),
                            "*pdwOutDataLen [out] = 8 , 0x00000008", kSuccessLine));
}

TEST_F(CipherTraces, ADecryptionShowsItsInputAndMasksItsOutput)
{
    Bytes data = encrypted(kDesCbc, pattern(10));
    // Saved before the calls, because QKDESCbc below decrypts in place and overwrites data. Its
    // input can appear as ciphertext only if it is logged before the decryption.
    const std::string shown = toHex(data);
    const std::string masked = "pbOutData [out] = ******";
    const LogWatch log;

    Stream{hCard(), kDesCbc, DECRYPT_MODE}.complete(data);
    EXPECT_THAT(log.linesOf("QKSymUpdate"), IsSupersetOf({"pbInData [in] = " + shown, masked}));
    EXPECT_THAT(log.linesOf("QKSymFinal"), Contains(masked));

    Bytes output(16);
    EXPECT_EQ(QKSymSessionEcb(hCard(), keyOfType(MN_SM4_KEY), DECRYPT_MODE, data.data(), 16, output.data()),
              ERROR_SUCCESS);
    EXPECT_THAT(log.linesOf("QKSymSessionEcb"), IsSupersetOf({"dwDataLen [in] = " + shown, masked}));

    DWORD length = 16;
    EXPECT_EQ(QKDESCbc(kKey.data(), 8, kIv.data(), DECRYPT_MODE, data.data(), 16, data.data(), &length),
              ERROR_SUCCESS);
    EXPECT_THAT(log.linesOf("QKDESCbc"), IsSupersetOf({"pbInData [in] = " + shown, masked}));
}

TEST_F(CipherTraces, AFailedEncryptionInPlaceDoesNotShowItsBuffer)
{
    const Bytes plaintext = pattern(16, 0x61);
    Bytes data = plaintext;
    DWORD length = 16;
    const LogWatch log;
    // Padding turns the 16 bytes into 24, so a capacity of 16 is too small. Input and output are
    // the same buffer here, and after a failure it may still hold the plaintext. Printing it as
    // output, as is done for a successful encryption, would reveal what the input line masks.
    EXPECT_EQ(QKDESCbc(kKey.data(), 8, kIv.data(), ENCRYPT_MODE, data.data(), 16, data.data(), &length),
              ERROR_NOT_ENOUGH_MEMORY);
    simulator().failExchange(1);
    EXPECT_EQ(QKSymSessionEcb(hCard(), keyOfType(MN_SM4_KEY), ENCRYPT_MODE, data.data(), 16, data.data()),
              sim::kErrLost);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr(toHex(plaintext))));
}

TEST_F(CipherTraces, ARefusedKeyTypeEndsWithoutTheResultLine)
{
    useToken({.deviceFlag = 1});
    format();
    const LogWatch log;
    EXPECT_EQ(QKWriteKey(hCard(), keyOfType(MN_SCB2_KEY, MN_USER_PIN)), QK_ERR_KEY_TYPE);
    // The list is exact, so a line with the return code at the end would fail the test. The key is
    // masked even though it is refused, but its length and access right are shown.
    EXPECT_THAT(log.linesOf("QKWriteKey"),
                ElementsAre(kHandleLine, "KeyInfo.dwKeyType = MN_SCB2_KEY",
                            "KeyInfo.dwKeyID [in] = 0 , 0x00000000", "KeyInfo.pbKey [in] = ******",
                            "KeyInfo.dwKeyLen [in] = 32 , 0x00000020",
                            "KeyInfo.dwUseRight [in] = 2 , 0x00000002"));
}

}  // namespace
}  // namespace qk::test
