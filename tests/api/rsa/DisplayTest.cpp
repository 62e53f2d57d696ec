// Signing what the display shows, with a simulated holder.
#include "api/rsa/RsaTest.h"
#include "support/Process.h"

#include <openssl/sha.h>

namespace qk::test {
namespace {

const Bytes kText = bytesOf("Pay 5.00 to 1234");

// Runs as a process of its own and therefore opens the token itself. The output and its length are
// both null, so the signature is made but not delivered, and the exit code tells whether that
// worked.
const Role kSigner{"signer", [](const Arguments&) {
                       const Token token = Token::present();
                       return QKRSASignPX(token.hCard(), kContainer, kText.data(), lengthOf(kText), nullptr,
                                          nullptr) == 0
                                  ? 0
                                  : 1;
                   }};

class DisplaySigning : public RsaTest {
protected:
    // The body runs after all members are initialised, so key is ready although it is declared
    // further down.
    DisplaySigning() { importKey(AT_SIGNATURE, key); }

    /// The holder answers just before the library asks for that time.
    void answerAtPoll(int poll, void (sim::Reader::*answer)())
    {
        // Counting starts afresh with each call, so a test can compare polls with the number it
        // asked for.
        polls = 0;
        // The poll number and the answer are captured by value because the hook runs long after
        // this function has returned.
        simulator().beforeExchange([=, this](sim::View apdu) {
            // Byte 1 of a command is its instruction, and 0xC6 is the poll. With poll = 3 the
            // first two go out unanswered and the third finds the answer. The count runs on after
            // that, so polls also reveals any further ones.
            if (apdu[1] == 0xC6 && ++polls == poll)
                (reader().*answer)();
        });
    }

    /// The simulated card signs the SHA-1 digest of all that it shows.
    Bytes signatureOfShownText(const RsaKey& signer)
    {
        // Reads the display as it is now, so call it after the signing call, which may have put up
        // a text of its own.
        const Bytes text = reader().display().text;
        Bytes digest(20);
        SHA1(text.data(), text.size(), digest.data());
        // The 15 bytes in front are the DER header of a SHA-1 DigestInfo. With the digest they
        // make 35 bytes, which the signer then pads.
        return signer.sign(RSA_PKCS1_PADDING, join({fromHex("3021 3009 0605 2B0E03021A 0500 0414"), digest}));
    }

    DWORD show(const Bytes& text) { return ZV_ShowData(hCard(), text.data(), lengthOf(text)); }
    // A Delivery still lacks its last two arguments, the output buffer and its length.
    Delivery fetchSignature() { return std::bind_front(ZV_GetSignature, hCard(), kContainer); }
    Delivery signText()
    {
        return std::bind_front(QKRSASignPX, hCard(), kContainer, kText.data(), lengthOf(kText));
    }
    // Looks into the simulated card instead of asking the library, so the check itself costs no
    // try.
    DWORD triesLeft() { return card().key(0x3F00, 0x2A)->triesLeft; }

    const RsaKey key = RsaKey::sample(1024);
    int polls = 0;
};

TEST_F(DisplaySigning, PollsUntilTheHolderConfirmsOrRefuses)
{
    const Delivery signPayment = std::bind_front(QKRSASignLCD, hCard(), kContainer, "1234", 4, "5.00", 4);
    for (const Delivery& sign : {fetchSignature(), signPayment, signText()}) {
        EXPECT_EQ(show(pattern(500)), ERROR_SUCCESS);
        answerAtPoll(3, &sim::Reader::confirm);
        const Outcome confirmed = outcomeOf(sign);
        EXPECT_EQ(confirmed, signatureOfShownText(key));
        // The count shows both that the library kept asking while there was no answer and that it
        // stopped at the first one.
        EXPECT_EQ(polls, 3);

        EXPECT_EQ(show(pattern(10)), ERROR_SUCCESS);
        answerAtPoll(2, &sim::Reader::refuse);
        EXPECT_EQ(outcomeOf(sign), QK_ERR_SIGN_REJECTED);
        EXPECT_EQ(polls, 2);
    }
}

TEST_F(DisplaySigning, ALongKeyNeedsMoreThanTheSizeQueryAnswers)
{
    const RsaKey longKey = RsaKey::sample(2048);
    // Replaces the 1024-bit key that the constructor imported.
    importKey(AT_SIGNATURE, longKey);
    EXPECT_EQ(show(kText), ERROR_SUCCESS);
    reader().confirm();

    Bytes signature(256);
    DWORD length = 0;
    EXPECT_EQ(fetchSignature()(nullptr, &length), ERROR_SUCCESS);
    // The size query answers 128 although this key's signatures have 256 bytes.
    EXPECT_EQ(length, 128U);
    // With 128 as capacity the call fails, but it must raise the length, since the next call
    // passes it on unchanged and succeeds. The confirmed signature has to survive the failure too.
    EXPECT_EQ(fetchSignature()(signature.data(), &length), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(fetchSignature()(signature.data(), &length), ERROR_SUCCESS);
    EXPECT_EQ(signature, signatureOfShownText(longKey));
}

TEST_F(DisplaySigning, PxLogsInWithTheDefaultPin)
{
    DWORD tries = 0;
    ASSERT_EQ(QKChangeUserPin(hCard(), kUserPin, kDefaultPin, &tries), ERROR_SUCCESS);
    // A card forgets its login when it loses power, so the signing call has to log in by itself.
    replug();
    // The hook answers once, at the first poll. The calls that expectOutputBufferRule makes later
    // have to do with that answer.
    answerAtPoll(1, &sim::Reader::confirm);
    EXPECT_EQ(signText()(nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(reader().display().text, kText);
    expectOutputBufferRule(signText(), signatureOfShownText(key));
}

TEST_F(DisplaySigning, PxCostsATryOfAnotherPinButNotForBadArguments)
{
    // 255 bytes is the longest text accepted, as the length travels in a single byte, FF. One byte
    // more is refused below.
    const Bytes longest(255);
    const std::string longName(65, 'n');
    recordApdus();
    EXPECT_EQ(QKRSASignPX(hCard(), nullptr, longest.data(), 255, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKRSASignPX(hCard(), longName.c_str(), longest.data(), 255, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKRSASignPX(hCard(), kContainer, nullptr, 1, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKRSASignPX(hCard(), kContainer, longest.data(), 256, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // Bad arguments are found before any command is sent, so they cannot cost a PIN try.
    EXPECT_THAT(apdus(), testing::IsEmpty());

    answerAtPoll(2, &sim::Reader::confirm);
    EXPECT_EQ(QKRSASignPX(hCard(), kContainer, longest.data(), 255, nullptr, nullptr), ERROR_SUCCESS);
    // The user PIN is not the default one here, so presenting the default costs a try, yet the
    // call succeeds.
    EXPECT_EQ(triesLeft(), kPinLimit - 1);

    const std::vector<std::string> sent = apdus();
    // Without five commands, end() - 5 would point before the beginning, so the test has to stop
    // here.
    ASSERT_GE(sent.size(), 5U);
    const std::string showing = "804E0100FF" + toHex(longest);
    // The text is sent again before the second poll, not just the poll repeated.
    EXPECT_THAT(std::vector(sent.end() - 5, sent.end()),
                testing::ElementsAre("00A40000026F04", showing, "80C67F30FF", showing, "80C67F30FF"));
}

TEST_F(DisplaySigning, PxPresentsNoPinWithoutTheSetting)
{
    // The folder receives just the program, the simulator and the library, so the copied program
    // finds no settings beside it.
    const auto folder = testFolder() / "without-settings";
    const auto library = simulatorPath().replace_filename(std::string{"TZA00001"} + kLibrarySuffix);
    create_directory(folder);
    for (const auto& file : {programPath(), simulatorPath(), library})
        copy_file(file, folder / file.filename());

    EXPECT_EQ(show(kText), ERROR_SUCCESS);
    // The child sets no hook to answer a poll, so the holder confirms before it starts.
    reader().confirm();
    EXPECT_EQ(ChildProcess(kSigner, {}, folder / programPath().filename()).wait(), 0);
    EXPECT_EQ(triesLeft(), kPinLimit);
}

}  // namespace
}  // namespace qk::test
