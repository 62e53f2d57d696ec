/*
 * Prepares keys, records and ciphertexts, stocks a simulated token with them, and puts that token
 * back into a saved state on request. The constructor of `Stock` fills the SM2 records from the
 * sample key without using the token. `SetUp` then formats the token, saves the state in which an
 * officer is logged in, and has `fill` and `prepareEnvelopes` do the rest as user. `returnTo`
 * relies on that saved state whenever the files have changed, since `erase` starts from it.
 */
#include "soundness/StockedToken.h"

#include "api/certificates/Samples.h"

#include <random>

namespace qk::test {
namespace {

constexpr std::size_t kNumberSize = 32;
// One leading byte, then the coordinates X and Y: 65 bytes.
constexpr std::size_t kPointSize = 1 + 2 * kNumberSize;
constexpr std::size_t kBlockSize = 16;

// Writes the 32-byte number into both halves of a 64-byte field, so it is found whichever half is
// read.
void fillBothHalves(BYTE (&field)[2 * kNumberSize], const Bytes& source, std::size_t offset)
{
    const Bytes number = part(source, offset, kNumberSize);
    std::ranges::copy(join({number, number}), field);
}

// X starts at 1 and Y at 33. Bytes after the point are ignored, so a whole ciphertext will do as
// well.
void fillPoint(auto& record, const Bytes& point)
{
    fillBothHalves(record.XCoordinate, point, 1);
    fillBothHalves(record.YCoordinate, point, 1 + kNumberSize);
}

}  // namespace

// The same seed gives the same bytes on every platform, as the standard fixes the generator's
// output.
Bytes noise(std::size_t length, unsigned seed)
{
    std::mt19937 generator{seed};
    Bytes bytes(length);
    std::ranges::generate(bytes, [&] { return static_cast<BYTE>(generator()); });
    return bytes;
}

// The range must lie within the bytes; `subspan` does not check it.
Bytes part(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return join({std::span{bytes}.subspan(offset, length)});
}

Stock::Stock() : certificate{sample("enciphering.der")}, pkcs12{sample("legacy.p12")}
{
    fillPoint(sm2Public, sm2.point());
    fillBothHalves(sm2Private.PrivateKey, sm2.privateKey(), 0);

    // The ciphertext is laid out as point, enciphered text and hash. For 16 bytes of plaintext
    // they would start at 0, 65 and 81.
    const Bytes ciphertext = sm2.encrypt(plaintext);
    fillPoint(sm2Ciphertext, ciphertext);
    std::ranges::copy(part(ciphertext, kPointSize, plaintext.size()), sm2Ciphertext.Cipher);
    std::ranges::copy(part(ciphertext, kPointSize + plaintext.size(), kNumberSize), sm2Ciphertext.HASH);
    sm2Ciphertext.dwCipherLen = lengthOf(plaintext);
}

void StockedToken::SetUp()
{
    format();
    logInAsOfficer();
    // Must be taken between the two logins: `erase` needs the officer's rights that this state
    // holds.
    erasable_ = card();
    logIn();
    fill();
    prepareEnvelopes();
    // The checks in `fill` and `prepareEnvelopes` only record failures; this one stops a test that
    // has no proper stock.
    ASSERT_FALSE(HasFailure());

    simulator().beforeExchange([this](sim::View apdu) {
        constexpr BYTE kPrivateKeyOperation = 0xC6;
        constexpr std::size_t kLongestPoll = 7;
        // A short private key command is a poll for the user's consent, which is given just before
        // the card sees it. Longer ones carry data and pass untouched.
        if (apdu[1] == kPrivateKeyOperation && apdu.size() <= kLongestPoll)
            reader().confirm();
    });
}

void StockedToken::fill()
{
    for (const char* name : {kRsaContainer, kSm2Container, kEmptyContainer})
        EXPECT_EQ(QKCreateContainer(hCard(), name), 0U);
    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        EXPECT_EQ(QKImportRSAEx(hCard(), kRsaContainer, keySpec, rsa.record()), 0U);
        EXPECT_EQ(QKWriteCert(hCard(), kRsaContainer, keySpec, certificate.data(), lengthOf(certificate)),
                  0U);
        EXPECT_EQ(QKWriteSM2Key(hCard(), kSm2Container, keySpec, sm2.privateKey().data(), kNumberSize), 0U);
        EXPECT_EQ(QKWriteSM2PubKey(hCard(), kSm2Container, keySpec, sm2.point().data(), kPointSize), 0U);
    }
    EXPECT_EQ(QKCreateFile(hCard(), {kFile, MN_USER_PIN, MN_USER_PIN, MN_USER_PIN, lengthOf(content), {}}),
              0U);
    EXPECT_EQ(QKWriteFile(hCard(), kFile, 0, content.data(), lengthOf(content)), 0U);
    EXPECT_EQ(QKWriteKey(hCard(), {MN_SSF33_KEY, 0, key.data(), kSessionKeySize, MN_NEEDNT_PIN, 0}), 0U);
    EXPECT_EQ(QKWriteDSN(hCard(), kLabel, 4), 0U);
    EXPECT_EQ(QKWritePCODE(hCard(), 7), 0U);
    // Comes last, as it needs the SM2 key written above.
    EXPECT_EQ(QKSM2SignByCon(hCard(), kSm2Container, digest.data(), lengthOf(digest), &sm2Signature), 0U);
}

void StockedToken::prepareEnvelopes()
{
    const Bytes sessionKey = part(key, 0, kSessionKeySize);
    // The session key followed by as many zero bytes.
    const Bytes sm1Key = join({sessionKey, Bytes(kSessionKeySize)});
    wrappedKey = sm2.encrypt(sessionKey);
    // Drops the byte in front of the point, so that the envelope begins with X.
    wrappedKey.erase(wrappedKey.begin());
    sm2UnderSm1 = encipheredOnToken(MN_SCB2_KEY, sm1Key, sm2.privateKey());
    sm2UnderSm4 = encipheredOnToken(MN_SM4_KEY, sessionKey, sm2.privateKey());
    rsaUnderSsf33 = encipheredOnToken(MN_SSF33_KEY, sessionKey, rsa.privateDer());
    rsaUnderSm1 = encipheredOnToken(MN_SCB2_KEY, sm1Key, rsa.privateDer());
}

void StockedToken::alter(const std::function<void(sim::Card&)>& change)
{
    sim::Card changed = card();
    change(changed);
    reader().restore(changed);
}

void StockedToken::returnTo(const sim::Card& snapshot)
{
    const sim::Card now = card();
    if (now.directories != snapshot.directories)
        erase();
    // `now` dates from before the erasure, so a card that was erased is restored as well.
    if (now != snapshot)
        reader().restore(snapshot);
}

void StockedToken::erase()
{
    reader().restore(erasable_);
    EXPECT_EQ(QKErase(hCard()), 0U);
}

Bytes StockedToken::encipheredOnToken(DWORD keyType, const Bytes& keyBytes, Bytes data)
{
    // Fills up with zeros to whole blocks: 33 bytes become 48, while 32 stay 32. The caller's data
    // is untouched, being passed by value.
    data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
    Bytes enciphered(data.size());
    EXPECT_EQ(QKSymSessionEcb(hCard(), {keyType, 0, keyBytes.data(), lengthOf(keyBytes), MN_NEEDNT_PIN, 0},
                              ENCRYPT_MODE, data.data(), lengthOf(data), enciphered.data()),
              0U);
    return enciphered;
}

}  // namespace qk::test
