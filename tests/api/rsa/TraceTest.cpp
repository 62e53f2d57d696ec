// The trace lines of the RSA, display and digest functions.
#include "api/rsa/RsaTest.h"
#include "support/LogWatch.h"

namespace qk::test {
namespace {

using Lines = std::vector<std::string>;

// Addresses differ from run to run; traceOf replaces them with this fixed word.
const std::string kCard = "hCard = (address)";
const std::string kName = "szContainerName [in] = keys";
const std::string kKeySpec = "dwKeySpec = AT_SIGNATURE";
const std::string kMask = "******";
// The spaces, also the one at the end, are part of the trace and are compared exactly. Many lines
// below differ only in such details, so they are spelled out and not built from a common form.
const std::string kSuccess = "dwRet = 0 , 0x00000000 ";
const std::string kInvalid = "dwRet = 87 , 0x00000057 ";

/// The lines that a function writes under its own name during a call.
Lines traceOf(const char* function, const std::function<void()>& call)
{
    // The watch has to exist before the call, or the lines would be missed.
    const LogWatch log;
    call();
    Lines lines = log.linesOf(function);
    for (std::string& line : lines) {
        // Only a value that starts with 0x is replaced. A handle written in any other way stays as
        // it is and shows up as a difference.
        for (const std::string handle : {"hCard = ", "hHash = ", "phHash [out] = ", "*phHash [out] = "}) {
            if (line.starts_with(handle + "0x"))
                line = handle + "(address)";
        }
    }
    return lines;
}

// The name becomes the text to filter by, and the arguments are evaluated inside the lambda, at
// the time of the call. The returned code is dropped; where it matters, the dwRet line shows it.
#define TRACE_OF(function, ...) traceOf(#function, [&] { function(__VA_ARGS__); })

class Traces {
protected:
    /// The capacity of `output`, afresh.
    DWORD* capacity(DWORD value = 256)
    {
        // The functions write the delivered length back through this pointer, so it is set again
        // for each call. There is only one such variable, which serves one call at a time.
        length_ = value;
        return &length_;
    }

    // The key comes first because the members below are computed from it. The ciphertext uses zero
    // padding, without random fill, so that a traced encryption must show exactly these bytes.
    const RsaKey key = RsaKey::sample(1024);
    const std::string modulus = toHex(key.numbers().n);
    const Bytes data = bytesOf("abc");
    const Bytes signature = key.sign(RSA_PKCS1_PADDING, data);
    const Bytes ciphertext = key.encrypt(RSA_ZERO_PADDING, data);
    BYTE output[256] = {};

private:
    DWORD length_ = 0;
};

// The same material serves tests with a token and tests that need none; the latter are spared the
// formatting and login.
class TracesOnAToken : public RsaTest, public Traces {};
class TracesInSoftware : public testing::Test, public Traces {};

TEST_F(TracesOnAToken, OfKeys)
{
    EXPECT_EQ(TRACE_OF(QKGenRSA, hCard(), kContainer, AT_KEYEXCHANGE),
              (Lines{kCard, kName, "dwKeySpec = AT_KEYEXCHANGE", kSuccess}));
    // An unsupported key length is refused with a closing dwRet line, whereas the null container
    // name in the next call ends the trace after the arguments.
    EXPECT_EQ(TRACE_OF(QKGenRSAEx, hCard(), kContainer, AT_SIGNATURE, 1536),
              (Lines{kCard, kName, kKeySpec, "dwRSAKeyLen [in] = 1536, 0x00000600", kInvalid}));
    EXPECT_EQ(
        TRACE_OF(QKGenRSAEx, hCard(), nullptr, AT_SIGNATURE, 1024),
        (Lines{kCard, "szContainerName [in] = (null)", kKeySpec, "dwRSAKeyLen [in] = 1024, 0x00000400"}));
    EXPECT_EQ(TRACE_OF(QKImportRSA, hCard(), kContainer, AT_SIGNATURE, 3, data.data(), 3),
              (Lines{kCard, kName, kKeySpec, "dwRSAKeyType [in] = 3, 0x00000003", kInvalid}));
    // This import also provides the signature key that the two exports below must show, so it has
    // to come before them.
    EXPECT_EQ(TRACE_OF(QKImportRSAEx, hCard(), kContainer, AT_SIGNATURE, key.record()),
              (Lines{kCard, kName, kKeySpec, "mncsp_rsa_st.mn_RSA_pub_st.dwbits = 1024 , 0x00000400",
                     "mncsp_rsa_st.mn_RSA_pri_st.dwbits = 1024 , 0x00000400", kSuccess}));
    // The DER form has 3 bytes of outer header, 3 + 1 + 128 for the modulus with its sign byte and
    // 5 for the exponent, 140 in all.
    EXPECT_EQ(TRACE_OF(QKExportRSAPubKey, hCard(), kContainer, AT_SIGNATURE, output, capacity()),
              (Lines{kCard, kName, kKeySpec, "*pdwPubKeyLen [in] = 256, 0x00000100",
                     "pbPubKey [out] = " + toHex(key.publicDer()), "*pdwPubKeyLen [out] = 140, 0x0000008c",
                     kSuccess}));
    // The record needs no initial value, since it is output only. Of its contents the trace shows
    // the modulus and the exponent.
    mncsp_rsa_st record;
    EXPECT_EQ(TRACE_OF(QKExportRSA, hCard(), kContainer, AT_SIGNATURE, &record),
              (Lines{kCard, kName, kKeySpec, "mn_RSA_pub_st.byModulus = " + modulus,
                     "mn_RSA_pub_st.bypublicExponent = 00010001", kSuccess}));

    const Bytes block(16);
    // The code is printed as a signed number first: 0x88000008 is 2281701384, and less 2^32 that
    // is -2013265912. The container's line has another label here, so kName does not fit.
    EXPECT_EQ(TRACE_OF(QKSM1ImprotRSA, hCard(), kContainer, AT_SIGNATURE, block.data(), 16, block.data()),
              (Lines{kCard, "pszContainerName = keys", kKeySpec, "pbData [in] = " + toHex(block),
                     "dwDataLen = 16 , 0x00000010 ", "bOutData [out] = " + kMask,
                     "dwRet = -2013265912 , 0x88000008 "}));
    // With key specification 3 the trace breaks off after the name of the container.
    EXPECT_EQ(TRACE_OF(QK33ImprotRSA, hCard(), kContainer, 3, block.data(), 16, block.data()),
              (Lines{kCard, "pszContainerName = keys"}));
}

TEST_F(TracesOnAToken, OfOperations)
{
    // Both keys are needed: the traced decryption passes specification 7, for which the exchange
    // key answers. Importing outside the macro keeps these calls out of the compared lines.
    importKey(AT_SIGNATURE, key);
    importKey(AT_KEYEXCHANGE, key);
    // Encryption masks its input and shows its output; decryption below does the reverse, so that
    // the plaintext is hidden in both.
    EXPECT_EQ(TRACE_OF(QKRSAEncrypt, hCard(), kContainer, AT_SIGNATURE, RSA_ZERO_PADDING, data.data(), 3,
                       output, capacity()),
              (Lines{kCard, kName, kKeySpec, "dwPadMode = RSA_ZERO_PADDING", "pbInData [in] = " + kMask,
                     "dwInDataLen [in] = 3, 0x00000003", "*pdwOutDataLen [in] = 256, 0x00000100",
                     "pbOutData [out] = " + toHex(ciphertext), "*pdwOutDataLen [out] = 128,  0x00000080",
                     kSuccess}));
    EXPECT_EQ(TRACE_OF(QKRSADecrypt, hCard(), kContainer, 7, RSA_NO_PADDING, ciphertext.data(), 128, output,
                       capacity()),
              (Lines{kCard, "szContainerName = keys", "*dwKeySpec [in] = 7,  0x00000007",
                     "dwPadMode = RSA_NO_PADDING", "pbInData [in] = " + toHex(ciphertext),
                     "dwInDataLen [in] = 128", "*pdwOutDataLen [in] = 256", "pbOutData [out] = " + kMask,
                     "*pdwOutDataLen [out] = 128", kSuccess}));

    // No output line without a copy, and nothing is read of an input whose length is refused.
    const std::string padMode = "dwPadMode = RSA_PKCS1_PADDING";
    // The capacity of 1 is too small. The trace still reports the 128 bytes needed, and code 8 is
    // ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(TRACE_OF(QKRSASign, hCard(), kContainer, AT_SIGNATURE, RSA_PKCS1_PADDING, data.data(), 3,
                       output, capacity(1)),
              (Lines{kCard, kName, kKeySpec, padMode, "pbInData [in] = 616263", "dwInDataLen [in] = 3",
                     "*pdwOutDataLen [in] = 1", "*pdwOutDataLen [out] = 128", "dwRet = 8 , 0x00000008 "}));
    // The data has only 3 bytes while the call claims 200, so reading the input for the trace
    // would run past its end.
    EXPECT_EQ(TRACE_OF(QKRSAVerify, hCard(), kContainer, AT_SIGNATURE, RSA_PKCS1_PADDING, data.data(), 200,
                       output, capacity()),
              (Lines{kCard, kName, kKeySpec, padMode, "pbInData [in] = ", "dwInDataLen [in] = 200",
                     "*pdwOutDataLen [in] = 256"}));
}

TEST_F(TracesInSoftware, OfRsa)
{
    mncsp_rsa_st record = key.record();
    // All four operations open with these three lines. The first names the public half even when
    // the private one is used, so only the other two take the name as a parameter.
    const auto opening = [&](const std::string& half, const Lines& rest) {
        Lines lines{"mn_RSA_pub_st.dwbits = 1024, 0x00000400", half + ".byModulus = " + modulus,
                    half + ".bypublicExponent = 00010001"};
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    };
    EXPECT_EQ(
        TRACE_OF(QKRSAEncryptSoft, record.mn_RSA_pub_st, RSA_ZERO_PADDING, data.data(), 3, output,
                 capacity()),
        opening("mn_RSA_pub_st", {"dwPadMode = RSA_ZERO_PADDING", "pbInData [in] = " + kMask,
                                  "dwInDataLen [in] = 3, 0x00000003", "*pdwOutDataLen [in] = 256, 0x00000100",
                                  "pbOutData [out] = " + toHex(ciphertext),
                                  "*pdwOutDataLen [out] = 128, 0x00000080", kSuccess}));
    // Removing the zero padding leaves the 3 bytes of the message, and the length is reported
    // accordingly.
    EXPECT_EQ(TRACE_OF(QKRSADecryptSoft, record.mn_RSA_pri_st, RSA_ZERO_PADDING, ciphertext.data(), 128,
                       output, capacity()),
              opening("mn_RSA_pri_st",
                      {"dwPadMode = RSA_ZERO_PADDING", "pbInData [in] = " + toHex(ciphertext),
                       "dwInDataLen [in] = 128, 0x00000080", "*pdwOutDataLen [in] = 256, 0x00000100",
                       "pbOutData [out] = " + kMask, "*pdwOutDataLen [out] = 3, 0x00000003", kSuccess}));
    // A recovered message is shown in full, 616263 being the text abc. The labels of the input
    // lines lack the [in] that the other operations have.
    EXPECT_EQ(TRACE_OF(QKRSAVerifySoft, record.mn_RSA_pub_st, RSA_PKCS1_PADDING, signature.data(), 128,
                       output, capacity()),
              opening("mn_RSA_pub_st",
                      {"dwPadMode = RSA_PKCS1_PADDING", "pbInData = " + toHex(signature),
                       "dwInDataLen = 128, 0x00000080", "*pdwOutDataLen = 256, 0x00000100",
                       "pbOutData [out] = 616263", "*pdwOutDataLen [out] = 3, 0x00000003", kSuccess}));
    // The input length is one above the largest block of 256 bytes, so the data is not read and no
    // dwRet line follows. Signing labels all its opening lines with the public half, though it
    // takes the private one.
    EXPECT_EQ(
        TRACE_OF(QKRSASignSoft, record.mn_RSA_pri_st, RSA_NO_PADDING, data.data(), 257, output, capacity()),
        opening("mn_RSA_pub_st",
                {"dwPadMode = RSA_NO_PADDING", "pbInData [in] = ", "dwInDataLen [in] = 257, 0x00000101"}));

    // The trace is taken in a statement of its own because the expected lines read the modulus
    // from the record that this call fills. Within one comparison the order of the two would not
    // be certain.
    const Lines generating = TRACE_OF(QKGenRSASoft, &record, 1024);
    EXPECT_EQ(
        generating,
        (Lines{"dwRSALen = 1024, 0x00000400",
               "mn_RSA_pub_st.byModulus = " + toHex(std::span{record.mn_RSA_pub_st.byModulus}.last(128)),
               "mn_RSA_pub_st.bypublicExponent = 00010001", "mn_RSA_pri_st.byexponent = " + kMask,
               "mn_RSA_pri_st.byprime[0] = " + kMask, "mn_RSA_pri_st.byprime[1] = " + kMask,
               "mn_RSA_pri_st.byprimeExponent[0] = " + kMask, "mn_RSA_pri_st.byprimeExponent[1] = " + kMask,
               "mn_RSA_pri_st.bycoefficient = " + kMask, kSuccess}));
}

TEST_F(TracesInSoftware, OfDigests)
{
    // This is the MD5 digest of abc, which every route below must give: the single call, the
    // general one and the one in steps.
    const std::string md5 = "900150983CD24FB0D6963F7D28E17F72";
    const std::string delivered = "*pdwHashLen [out] = 16 , 0x00000010";
    // The digest stays in the output buffer, where the padding call further down reads it as its
    // input. The calls in between must not leave anything else there.
    EXPECT_EQ(
        TRACE_OF(QKMD5, data.data(), 3, output),
        (Lines{"pbData [in] = ******", "dwDataLen [in] = 3 , 0x00000003", "bHash [out] = " + md5, kSuccess}));
    // A length of zero ends the trace after the arguments, without a dwRet line.
    EXPECT_EQ(TRACE_OF(QKSHA1, data.data(), 0, output),
              (Lines{"pbData [in] = ******", "dwDataLen [in] = 0, 0x00000000"}));
    EXPECT_EQ(TRACE_OF(QKHashData, QK_HASH_MD5, data.data(), 3, output, capacity()),
              (Lines{"dwAlgID = QK_HASH_MD5", "pbData [in] = ******", "dwDataLen [in] = 3 , 0x00000003",
                     "*pdwHashLen [in] = 256 , 0x00000100", "bHash = " + md5, delivered, kSuccess}));
    // The result would take 18 bytes of prefix and 16 of digest, 34 in all, so a capacity of 33 is
    // one too few. Here the output line is still written, but empty.
    EXPECT_EQ(TRACE_OF(QKHashPadding, nullptr, QK_HASH_MD5, output, 16, output, capacity(33)),
              (Lines{kCard, "dwHashAlgID = QK_HASH_MD5", "pbInData [in] = " + md5,
                     "dwInDataLen [in] = 16, 0x00000010", "pbOutData [out] = ",
                     "*pdwOutDataLen [out] = 34, 0x00000022", "dwRet = 8 , 0x00000008 "}));

    HANDLE hash = nullptr;
    const std::string handle = "hHash = (address)";
    // MD2 is not offered in steps: the trace shows its number instead of a name and stops there.
    // The next call therefore has to create the handle.
    EXPECT_EQ(TRACE_OF(QKHashInit, QK_HASH_MD2, &hash), Lines{"dwAlgID = 3 , 0x00000003"});
    EXPECT_EQ(TRACE_OF(QKHashInit, QK_HASH_MD5, &hash),
              (Lines{"dwAlgID = QK_HASH_MD5", "phHash [out] = (address)", kSuccess}));
    EXPECT_EQ(TRACE_OF(QKHashUpdate, hash, data.data(), 3),
              (Lines{handle, "pbData = ******", "dwDataLen = 3 , 0x00000003", kSuccess}));
    // Asking without a buffer does not use up the hash, as the next call gets the digest from the
    // same handle.
    EXPECT_EQ(TRACE_OF(QKHashFinal, hash, nullptr, capacity(0)),
              (Lines{handle, "*pdwHashLen = 0 , 0x00000000"}));
    EXPECT_EQ(
        TRACE_OF(QKHashFinal, hash, output, capacity()),
        (Lines{handle, "*pdwHashLen = 256 , 0x00000100", "pHashData [out] = " + md5, delivered, kSuccess}));
}

TEST_F(TracesOnAToken, OfSm3)
{
    HANDLE hash = nullptr;
    const std::string handle = "hHash = (address)";
    // The label has a leading asterisk here, unlike that of QKHashInit, which is why traceOf knows
    // both forms.
    EXPECT_EQ(TRACE_OF(QKHashInitSM3, hCard(), &hash), (Lines{kCard, "*phHash [out] = (address)", kSuccess}));
    EXPECT_EQ(TRACE_OF(QKHashUpdateSM3, hash, data.data(), 3),
              (Lines{handle, "pbData [in] = ******", "dwDataLen [in] = 3 , 0x00000003 ", kSuccess}));
    // The 32 bytes are the published SM3 digest of abc.
    EXPECT_EQ(TRACE_OF(QKHashFinalSM3, hash, output, capacity(0)),
              (Lines{handle, "*pdwHashLen [in] = 0 , 0x00000000",
                     "pHashData [out] = 66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0",
                     "*pdwHashLen [out] = 32 , 0x00000020", kSuccess}));

    // Only a call that delivers no Z value has closing lines.
    const mn_SM2_pub_st point{};
    // The lines are kept in a variable because the second call must write the same ones and then
    // two more.
    Lines lines{kCard,
                "pmn_SM2_pub_st->XCoordinate [in] = " + toHex(Bytes(32)),
                "pmn_SM2_pub_st->YCoordinate [in] = " + toHex(Bytes(32)),
                "pbData [in] = 616263",
                "dwIDLen [in] = 3 , 0x00000003",
                "*pdwZDataLen [in] = 256 , 0x00000100"};
    EXPECT_EQ(TRACE_OF(QKGetZ, hCard(), &point, data.data(), 3, output, capacity()), lines);
    // Without a buffer the call reports the 32 bytes of a Z value and closes with its result.
    lines.insert(lines.end(), {"*pdwZDataLen [out] = 32 , 0x00000020", kSuccess});
    EXPECT_EQ(TRACE_OF(QKGetZ, hCard(), &point, data.data(), 3, nullptr, capacity()), lines);
}

TEST_F(TracesInSoftware, OfTextsEndAtTheirLength)
{
    // The text goes on after the 4 characters that count, so xx would appear if the length were
    // ignored. The second text must come out as it stands, which it would not if it were taken for
    // a format.
    EXPECT_EQ(TRACE_OF(QKRSASignLCD, nullptr, kContainer, "1234xx", 4, "%s", 2, output, capacity()),
              (Lines{kCard, "pszAccounts [in] = 1234", "dwAccountsLen = 4 , 0x00000004 ", "pszNum [in] = %s",
                     "dwNumLen = 2 , 0x00000002 ", kInvalid}));
    // The final xx must stay out of the trace here too, and this call writes no dwRet line.
    EXPECT_EQ(TRACE_OF(QKWriteCharacter, nullptr, "abcxx", 2, 1),
              (Lines{kCard, "pszData [in] = abc", "dwCharacterLen = 2 , 0x00000002 ",
                     "dwCharLen = 1 , 0x00000001 "}));
}

}  // namespace
}  // namespace qk::test
