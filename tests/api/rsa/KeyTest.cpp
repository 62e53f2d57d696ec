// Getting RSA keys into a container and out of it.
#include "api/rsa/CallerInC.h"
#include "api/rsa/RsaTest.h"
#include "support/FormattedToken.h"
#include "support/Process.h"

#include <cstring>

namespace qk::test {
namespace {

// 2^32 + 1 is odd, as an RSA exponent must be, and is the smallest such number that needs five
// bytes.
constexpr std::uint64_t kFiveByteExponent = 0x100000001;

// Compares records as raw memory, so that unused tails of the fields count as well as the numbers.
Bytes bytesOfRecord(const mncsp_rsa_st& record)
{
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// The private half is all zeros, its dwbits included. This is both what an export must deliver and
// how an import is told that there is no private key.
mncsp_rsa_st publicRecordOf(const RsaKey& key)
{
    return {key.record().mn_RSA_pub_st, {}};
}

class RsaKeys : public RsaTest {
protected:
    /// The signature is libcrypto's only if every number has reached the card.
    void expectSignatureKey(const RsaKey& key)
    {
        // PKCS #1 signature padding has no random part, so the card and libcrypto must produce
        // identical bytes.
        const Bytes data = pattern(35);
        EXPECT_EQ(operationsOf(AT_SIGNATURE).sign(RSA_PKCS1_PADDING, data),
                  key.sign(RSA_PKCS1_PADDING, data));
        EXPECT_EQ(exportDer(AT_SIGNATURE), key.publicDer());
    }
};

TEST_F(RsaKeys, GeneratedOnTheCardWorkWithLibcrypto)
{
    for (const DWORD bits : {1024, 2048}) {
        // GTEST_SKIP returns from the whole test, so 1024 bits must come first in the list to be
        // tested at all.
        if (kOnWindows && bits == 2048)
            GTEST_SKIP() << "Shown for 1024 bits only: an emulated card takes too long to find larger primes";
        ASSERT_EQ(QKGenRSAEx(hCard(), kContainer, AT_KEYEXCHANGE, bits), ERROR_SUCCESS);
        // The exported key has no private part, so libcrypto can recover and encrypt with it,
        // while signing and decrypting are left to the card.
        const RsaKey key = RsaKey::fromPublicDer(exportDer(AT_KEYEXCHANGE).data);
        ASSERT_EQ(key.size() * 8, bits);

        const Operations onCard = operationsOf(AT_KEYEXCHANGE);
        for (const DWORD padMode : {RSA_ZERO_PADDING, RSA_PKCS1_PADDING, RSA_NO_PADDING}) {
            // Without padding the data must fill the block, 128 bytes for 1024 bits. Its first
            // byte, 1, keeps the number below the modulus.
            const Bytes data = pattern(padMode == RSA_NO_PADDING ? key.size() : 20, 1);
            const Bytes signature = onCard.sign(padMode, data).data;
            EXPECT_EQ(key.recover(padMode, signature), data);
            EXPECT_EQ(onCard.verify(padMode, signature), data);
            // Ciphertext from libcrypto comes first, since a card that merely agreed with itself
            // would pass the line after this.
            EXPECT_EQ(onCard.decrypt(padMode, key.encrypt(padMode, data)), data);
            EXPECT_EQ(onCard.decrypt(padMode, onCard.encrypt(padMode, data).data), data);
        }
    }
}

TEST_F(RsaKeys, ImportedAsDerWorkWithLibcrypto)
{
    // DER drops the leading zeros of a number, so the key with a short CRT part shows whether the
    // import restores the full width.
    for (const RsaKey& key : {RsaKey::sample(1024).withShortCrtPart(), RsaKey::sample(2048),
                              RsaKey::sample(1024).withExponent(3)}) {
        importKey(AT_KEYEXCHANGE, key);
        expectAgreement(operationsOf(AT_KEYEXCHANGE), key);
    }
}

TEST_F(RsaKeys, AreImportedFromARecordThatCPassesByValue)
{
    for (const RsaKey& key : {RsaKey::sample(1024).withShortCrtPart(), RsaKey::sample(2048)}) {
        mncsp_rsa_st record = key.record();
        // The private half repeats the modulus and the public exponent. Filled with 0xEE, these
        // copies would spoil the key if the import took them instead of the public half.
        std::memset(record.mn_RSA_pri_st.byModulus, 0xEE, 256);
        std::memset(record.mn_RSA_pri_st.bypublicExponent, 0xEE, 256);
        const Bytes before = bytesOfRecord(record);

        EXPECT_EQ(importInC(hCard(), kContainer, AT_SIGNATURE, &record), ERROR_SUCCESS);
        // The record is passed by value, so whatever the import does to its copy must not reach
        // the caller's.
        EXPECT_EQ(bytesOfRecord(record), before);
        expectSignatureKey(key);
    }
}

TEST_F(RsaKeys, APublicKeyAloneVerifiesButCannotSign)
{
    const RsaKey small = RsaKey::sample(1024);
    const RsaKey large = RsaKey::sample(2048);
    // One public key arrives as DER and the other as a record, each under its own key spec, so
    // both ways are covered and neither key replaces the other.
    EXPECT_EQ(importDer(AT_SIGNATURE, kPublicDer, large.publicDer()), ERROR_SUCCESS);
    EXPECT_EQ(QKImportRSAEx(hCard(), kContainer, AT_KEYEXCHANGE, publicRecordOf(small)), ERROR_SUCCESS);

    const Bytes data = pattern(35);
    for (const auto& [keySpec, key] : {std::pair{AT_SIGNATURE, large}, std::pair{AT_KEYEXCHANGE, small}}) {
        EXPECT_EQ(operationsOf(keySpec).verify(RSA_PKCS1_PADDING, key.sign(RSA_PKCS1_PADDING, data)), data);
        // A missing private key shows up as a missing file when signing is tried.
        EXPECT_EQ(operationsOf(keySpec).sign(RSA_PKCS1_PADDING, data), QK_ERR_FILE_NOT_FOUND);
    }
}

TEST_F(RsaKeys, AreExportedAsDerAndAsARecord)
{
    // The record starts out full of a real key, so that a failed export which leaves it untouched
    // is noticed.
    mncsp_rsa_st record = RsaKey::sample(2048).record();
    EXPECT_EQ(exportDer(AT_SIGNATURE), QK_ERR_KEY_NOT_FOUND);
    EXPECT_EQ(QKExportRSA(hCard(), kContainer, AT_SIGNATURE, &record), QK_ERR_FILE_NOT_FOUND);
    // A failed export clears the record. The number also pins the size of the structure, which C
    // callers depend on.
    EXPECT_EQ(bytesOfRecord(record), Bytes(1928));

    // The longer key comes first and the record is reused, so remains of the 2048-bit modulus
    // would show behind the 1024-bit one.
    for (const RsaKey& key : {RsaKey::sample(2048), RsaKey::sample(1024).withExponent(3)}) {
        importKey(AT_SIGNATURE, key);
        expectOutputBufferRule(std::bind_front(QKExportRSAPubKey, hCard(), kContainer, AT_SIGNATURE),
                               key.publicDer());
        EXPECT_EQ(QKExportRSA(hCard(), kContainer, AT_SIGNATURE, &record), ERROR_SUCCESS);
        EXPECT_EQ(bytesOfRecord(record), bytesOfRecord(publicRecordOf(key)));
    }
}

TEST_F(RsaKeys, ThatAreRefusedLeaveTheOldKeyAlone)
{
    const RsaKey key = RsaKey::sample(1024);
    importKey(AT_SIGNATURE, key);
    // A copy of the card's contents, compared at the end to prove that no refused call wrote
    // anything.
    const auto before = card().directories;

    // The sizes miss narrowly: 508 + 508 = 1016 bits is a modulus of 127 bytes, while 504 + 520 =
    // 1024 bits is a good modulus whose primes take 63 and 65 bytes instead of 64 each.
    const struct {
        const char* what;
        DWORD type;
        Bytes der;
        DWORD result;
    } cases[] = {
        {"no DER", kPublicDer, pattern(140), QK_ERR_GENERAL},
        {"the other structure", kPrivateDer, key.publicDer(), QK_ERR_GENERAL},
        {"an unknown type", 3, key.privateDer(), ERROR_INVALID_PARAMETER},
        {"a 127-byte modulus", kPublicDer, RsaKey::withNewPrimes(508, 508).publicDer(),
         ERROR_INVALID_PARAMETER},
        {"a long exponent", kPublicDer, key.withExponent(kFiveByteExponent).publicDer(), QK_ERR_CRYPT_FAILED},
        {"uneven primes", kPrivateDer, RsaKey::withNewPrimes(504, 520).privateDer(), QK_ERR_CRYPT_FAILED},
        {"three primes", kPrivateDer, RsaKey::withThreePrimes().privateDer(), QK_ERR_CRYPT_FAILED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importDer(AT_SIGNATURE, c.type, c.der), c.result) << c.what;

    // The first pair has halves that disagree, the second agrees on a size that is not supported,
    // and the third holds no key at all.
    for (const auto& [publicBits, privateBits] : {std::pair{1024, 2048}, {1536, 1536}, {0, 0}}) {
        mncsp_rsa_st record = key.record();
        record.mn_RSA_pub_st.dwbits = publicBits;
        record.mn_RSA_pri_st.dwbits = privateBits;
        EXPECT_EQ(QKImportRSAEx(hCard(), kContainer, AT_SIGNATURE, record), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(QKImportRSAEx(hCard(), "", AT_SIGNATURE, key.record()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKGenRSAEx(hCard(), kContainer, AT_SIGNATURE, 1536), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKGenRSA(hCard(), kContainer, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKGenRSA(hCard(), "Keys", AT_SIGNATURE), QK_ERR_CONTAINER_NOT_FOUND);
    EXPECT_TRUE(card().directories == before);
}

/// Neither the buffer nor the length changes, on a size query either.
void expectNothingDelivered(const Delivery& call, DWORD result)
{
    // 512 bytes are more than any of these calls delivers for a 2048-bit key, so a failure cannot
    // come from a short buffer.
    const Bytes unwritten(512, 0xEE);
    Bytes output = unwritten;
    DWORD length = lengthOf(output);
    EXPECT_EQ(call(output.data(), &length), result);
    EXPECT_EQ(length, output.size());
    EXPECT_EQ(output, unwritten);

    // An arbitrary length that no key would produce, so that any write to it is seen.
    length = 7;
    EXPECT_EQ(call(nullptr, &length), result);
    EXPECT_EQ(length, 7U);
}

TEST_F(RsaKeys, ThatTheCardNeverGeneratedAreNotFound)
{
    for (const DWORD bits : {1024, 2048}) {
        SCOPED_TRACE(testing::Message{} << bits << " bits");
        const RsaKey key = RsaKey::sample(bits);
        // The import makes the container's record claim a signature pair, and the interrupted
        // generation below leaves that claim standing.
        importKey(AT_SIGNATURE, key);

        // The command to generate is lost once both key files are there, empty, and the record still claims
        // the old pair.
        loseExchangeAfter("80E0 0000 08 7F30");
        ASSERT_NE(QKGenRSAEx(hCard(), kContainer, AT_SIGNATURE, bits), ERROR_SUCCESS);
        // The readers below must reach the card again, or they would fail for the lost exchange
        // and not for the empty key file.
        simulator().leaveExchangesAlone();
        DWORD parameter = 0;
        ASSERT_EQ(QKGetContainerParam(hCard(), kContainer, &parameter), ERROR_SUCCESS);
        // Makes sure the trap is set: the record claims a pair, so the calls below must notice the
        // empty key files themselves.
        ASSERT_EQ(parameter & QK_CON_SIGN_PAIR, QK_CON_SIGN_PAIR);

        // A full block, as RSA_NO_PADDING requires, so the missing key is the one thing left to
        // refuse.
        const Bytes block = pattern(key.size());
        const std::pair<const char*, Delivery> readers[] = {
            {"QKExportRSAPubKey", std::bind_front(QKExportRSAPubKey, hCard(), kContainer, AT_SIGNATURE)},
            {"QKRSAEncrypt", with(QKRSAEncrypt, AT_SIGNATURE, RSA_PKCS1_PADDING, pattern(20))},
            {"QKRSAVerify", with(QKRSAVerify, AT_SIGNATURE, RSA_NO_PADDING, block)},
        };
        for (const auto& [name, reader] : readers) {
            SCOPED_TRACE(name);
            expectNothingDelivered(reader, QK_ERR_KEY_NOT_FOUND);
        }

        // Filled beforehand, so that the cleared record at the end is the work of the failed
        // export.
        mncsp_rsa_st record = key.record();
        EXPECT_EQ(QKExportRSA(hCard(), kContainer, AT_SIGNATURE, &record), QK_ERR_KEY_NOT_FOUND);
        EXPECT_EQ(bytesOfRecord(record), Bytes(sizeof record));
    }
}

/// The two imports under a session key. The token enciphers too, since only it knows its ciphers.
class EnvelopedRsaKeys : public RsaKeys {
protected:
    Bytes enveloped(DWORD keyType, const RsaKey& key)
    {
        Bytes der = key.privateDer();
        // Rounds up to whole cipher blocks of 16 bytes, so 609 bytes would become 624. The added
        // zeros stay behind the DER, and the import has to accept them.
        der.resize((der.size() + 15) / 16 * 16);
        // For MN_SCB2_KEY the session call gets 32 bytes, the 16 of the key and 16 zeros. The
        // imports below take the plain 16 bytes for either cipher.
        Bytes cardKey = join({sessionKey, Bytes(keyType == MN_SCB2_KEY ? 16 : 0)});
        Bytes envelope(der.size());
        EXPECT_EQ(QKSymSessionEcb(hCard(), {keyType, 0, cardKey.data(), lengthOf(cardKey), 0, 0},
                                  ENCRYPT_MODE, der.data(), lengthOf(der), envelope.data()),
                  ERROR_SUCCESS);
        return envelope;
    }

    DWORD importEnvelope(DWORD keyType, const Bytes& envelope)
    {
        // Both functions have the same signature, so the key type decides nothing but which one is
        // called. It must match the type used in enveloped, or the token deciphers to garbage.
        const auto function = keyType == MN_SSF33_KEY ? QK33ImprotRSA : QKSM1ImprotRSA;
        return function(hCard(), kContainer, AT_SIGNATURE, envelope.data(), lengthOf(envelope),
                        sessionKey.data());
    }

    const Bytes sessionKey = pattern(16, 0x40);
};

TEST_F(EnvelopedRsaKeys, AreDecipheredByTheTokenAndImported)
{
    const RsaKey small = RsaKey::sample(1024).withShortCrtPart();
    EXPECT_EQ(importEnvelope(MN_SSF33_KEY, enveloped(MN_SSF33_KEY, small)), ERROR_SUCCESS);
    expectSignatureKey(small);

    // The card has no use for d, so it may be left out.
    for (const RsaKey& key : {RsaKey::sample(2048), RsaKey::sample(1024)}) {
        mn_RSA_pri_st withoutD = key.record().mn_RSA_pri_st;
        std::memset(withoutD.byexponent, 0, sizeof withoutD.byexponent);
        EXPECT_EQ(importEnvelope(MN_SCB2_KEY, enveloped(MN_SCB2_KEY, RsaKey::fromRecord(withoutD))),
                  ERROR_SUCCESS);
        // Compares with the complete key, not with the one whose exponent was blanked, so the card
        // must sign correctly without that number.
        expectSignatureKey(key);
    }
}

TEST_F(EnvelopedRsaKeys, ThatDoNotFitWriteNothing)
{
    // The snapshot is taken before the envelopes are made, so enciphering must leave the card's
    // files unchanged as well.
    const auto before = card().directories;
    // 2048 bits are refused under MN_SSF33_KEY alone; the test above imports such a key under
    // MN_SCB2_KEY. In the 65-byte case 504 + 520 bits still give a 1024-bit modulus, so checking
    // the modulus size is not enough.
    const struct {
        const char* what;
        DWORD keyType;
        RsaKey key;
    } cases[] = {
        {"512 bits", MN_SSF33_KEY, RsaKey::withNewPrimes(256, 256)},
        {"2048 bits", MN_SSF33_KEY, RsaKey::sample(2048)},
        {"a long exponent", MN_SCB2_KEY, RsaKey::sample(1024).withExponent(kFiveByteExponent)},
        {"a 65-byte prime", MN_SCB2_KEY, RsaKey::withNewPrimes(504, 520)},
        {"three primes", MN_SCB2_KEY, RsaKey::withThreePrimes()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importEnvelope(c.keyType, enveloped(c.keyType, c.key)), ERROR_INVALID_PARAMETER) << c.what;

    // 2048 bytes is still an accepted length, so the error comes from the content, which does not
    // decipher to a key. One block more, 2048 + 16 = 2064, is refused for its length.
    EXPECT_EQ(importEnvelope(MN_SCB2_KEY, Bytes(2048)), QK_ERR_GENERAL);
    EXPECT_EQ(importEnvelope(MN_SCB2_KEY, Bytes(2064)), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(card().directories == before);
}

}  // namespace
}  // namespace qk::test
