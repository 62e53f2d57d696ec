// The whole tour, with its size queries, short buffers and lost replies, leaves no secret behind.

#include "soundness/LibraryHeap.h"
#include "soundness/Tour.h"
#include "support/LogWatch.h"
#include "support/Process.h"

#include <openssl/evp.h>

#include <charconv>
#include <set>
#include <unordered_map>

namespace qk::test {
namespace {

using testing::Contains;
using testing::IsEmpty;
using Names = std::set<std::string>;

/// Finds any six neighbouring bytes of a secret: as they are, or as hexadecimal text in either case and with
/// any blanks.
class Search {
public:
    // Slides a window of six bytes over the secret, so a 16-byte key gives 11 runs and a secret
    // under six bytes gives none. The caller's span is a copy and may be cut down freely.
    void add(const std::string& name, std::span<const BYTE> secret)
    {
        for (; secret.size() >= kRunLength; secret = secret.subspan(1)) {
            // A run that is partly padding would turn up by chance.
            const auto run = secret.first(kRunLength);
            // The hexadecimal detour puts the first byte highest, the order in which `findIn`
            // shifts text in. A run that is already known keeps its first name, since `emplace`
            // does not overwrite.
            if (std::ranges::count(run, 0) <= 1)
                runs_.emplace(std::stoull(toHex(run), nullptr, 16), name);
        }
    }

    // Reads the text in two ways in one pass: `bytes` holds the last six characters, `digits` the
    // last twelve hexadecimal digits. After each shift the value is looked up, so a run is found
    // at any offset.
    Names findIn(std::string_view text) const
    {
        Names found;
        const auto shiftIn = [&](std::uint64_t& run, int bits, BYTE value) {
            run = (run << bits | value) & kRunMask;
            if (const auto entry = runs_.find(run); entry != runs_.end())
                found.insert(entry->second);
        };

        std::uint64_t bytes = 0;
        std::uint64_t digits = 0;
        // The loop takes references because `from_chars` needs the character's address.
        for (const char& character : text) {
            shiftIn(bytes, 8, static_cast<BYTE>(character));
            // Blanks leave the digits gathered so far alone, so "0a 1b" counts as four in a row;
            // any other character that is no digit starts the row afresh.
            if (BYTE digit = 0; std::from_chars(&character, &character + 1, digit, 16).ec == std::errc{})
                shiftIn(digits, 4, digit);
            else if (character != ' ')
                digits = 0;
        }
        return found;
    }

private:
    static constexpr std::size_t kRunLength = 6;
    // The multiplication comes before the shift: 6 * 8 gives the lowest 48 bits. Eight bytes would
    // shift by the full 64, which is undefined, so a run may have seven at most.
    static constexpr std::uint64_t kRunMask = (std::uint64_t{1} << kRunLength * 8) - 1;
    std::unordered_map<std::uint64_t, std::string> runs_;
};

// Makes the tour's calls and looks for their secrets afterwards. `search` only grows during a
// test, so a secret learned in one row is looked for in the later rows too.
class Secrets : public Tour {
protected:
    Secrets()
    {
        for (const char* text : {kUserPin, kSoPin, kNewPin, kPassword})
            search.add("a PIN or password", bytesOf(text));
        search.add("a setting", bytesOf("development-only-so! development only dev use only"));
        search.add("the plaintext", plaintext);
        search.add("the symmetric key", key);
        search.add("the SM2 key", sm2.privateKey());
        // Takes 200 bytes that begin 400 before the end. A file shorter than 400 bytes would make
        // the unsigned offset wrap.
        search.add("the PKCS #12 data", part(pkcs12, pkcs12.size() - 400, 200));
        // Goes by a name of its own, so that `expectNoTrace` can pardon it in live memory and
        // nowhere else.
        search.add(kFileContent, content);
        const RsaNumbers numbers = rsa.numbers();
        search.add("the RSA key",
                   join({numbers.d, numbers.p, numbers.q, numbers.dp, numbers.dq, numbers.qinv}));
    }

    /// PIN values, derived keys and imported keys are best known to the card.
    void learnFromCard()
    {
        for (const sim::Directory& directory : card().directories) {
            for (const sim::File& file : directory.files) {
                for (const sim::Key& stored : file.keys)
                    search.add("a key or PIN value of the card", stored.value);
                if (file.type == QK_EFTYPE_PRIKEY || file.type == QK_EFTYPE_SM2_PRIKEY)
                    search.add("a private key file", file.content);
            }
        }
    }

    // Outputs become known only once the call is over. That is early enough, because
    // `expectNoTrace` searches after all of a row's calls.
    Outcome make(const Call& call, const Variation& variation = {})
    {
        prepare(call);
        Outcome outcome = call.make(variation);
        for (const Bytes& output : outcome.secretOutputs)
            search.add("a secret output", output);
        return outcome;
    }

    void makeInEveryWay(const Call& call)
    {
        // The valid call comes first: its outcome is what the variations are derived from, and the
        // card then holds the keys that it made.
        const Outcome valid = make(call);
        learnFromCard();
        // Under Wine the log is too slow for more.
        if (kOnWindows)
            return;
        for (const Variation& variation : variationsOf(call, valid))
            make(call, variation);
        // Loses one reply per call until a call ends without losing any, having fewer exchanges
        // than that. The step grows by one for every eight exchanges: 1 to 8 are all tried, then
        // 10, 12, 14, 16, 19, 22, 25, 29.
        for (std::size_t exchange = 1; make(call, {Variation::lostReply, exchange}).hasLostReply;)
            exchange += 1 + exchange / kExchangesInFull;
    }

    void expectNoTrace(const Call& call, const std::function<void()>& makeCalls) const
    {
        SCOPED_TRACE(call.name);
        const LogWatch log;
        // A marker for the log. Without it, a log that is empty or has started anew would pass the
        // search below unnoticed.
        QKClearPin("The row begins");
        makeCalls();

        const std::string text = log.text();
        EXPECT_NE(text.find("The row begins"), std::string::npos) << "the log has started anew";
        EXPECT_THAT(search.findIn(text), IsEmpty()) << "in the log";
        // Taking the freed blocks also clears them for the next row, which then answers for its
        // own calls.
        EXPECT_THAT(search.findIn(takeFreedBlocks()), IsEmpty()) << "in freed memory";

        Names kept = search.findIn(liveBlocks());
        kept.erase(kFileContent);  // the read cache is there to keep it
        EXPECT_THAT(kept, IsEmpty()) << "in memory";
    }

    /// Of a long call, later exchanges are sampled.
    static constexpr std::size_t kExchangesInFull = 8;
    static constexpr const char* kFileContent = "the file's content";
    Search search;
};

// The counterpart of the other tests: a search that found nothing anywhere would let them pass, so
// here it must find what is known to be there.
TEST_F(Secrets, TheSearchFindsWhatIsPublic)
{
    search.add("the name", bytesOf("no such container"));
    search.add("the digest", digest);
    const LogWatch log;
    Bytes signature(128);
    DWORD length = lengthOf(signature);
    QKRSASign(hCard(), "no such container", AT_SIGNATURE, RSA_PKCS1_PADDING, digest.data(), lengthOf(digest),
              signature.data(), &length);
    EXPECT_EQ(search.findIn(log.text()), (Names{"the digest", "the name"}));

    search.add("the dump", fromHex("0A1B2C3D4E5F"));
    EXPECT_THAT(search.findIn("0a 1b 2C 3d 4e 5f"), Contains("the dump"));

    if (!kOnWindows) {
        // What was freed earlier is thrown away, so that the name can only come from the call that
        // follows.
        takeFreedBlocks();
        QKCreateContainer(hCard(), "no such container");
        EXPECT_THAT(search.findIn(takeFreedBlocks()), Contains("the name"));
    }
}

TEST_F(Secrets, ReachNeitherTheLogNorTheHeap)
{
    for (const Call& call : calls)
        expectNoTrace(call, [&] { makeInEveryWay(call); });
}

// Makes each call once, without variations or lost replies, and does not learn from the card
// again.
TEST_F(Secrets, ReachNeitherWithTheAlternativeCommandForms)
{
    if (kOnWindows)
        GTEST_SKIP() << "under Wine the log is too slow for a second tour";
    useAlternativeCommandForms();
    for (const Call& call : calls)
        expectNoTrace(call, [&] { make(call); });
}

TEST_F(Secrets, KeysThatNoStreamUsesLeaveNoDigestBehind)
{
    if (kOnWindows)
        GTEST_SKIP() << "only Linux lets a test see the library's heap";
    const struct {
        DWORD keyType;
        Bytes value;
        const char* name;
    } keys[] = {
        {1, pattern(8, 0x31), "the 8-byte key"},
        {2, pattern(16, 0x52), "the 16-byte key"},
        {MN_SSF33_KEY, pattern(16, 0x73), "the SSF33 key, which a stream may use"},
    };
    // Kept apart from the fixture's `search`, to hold the three fingerprints and nothing else.
    Search digests;
    for (const auto& [keyType, value, name] : keys) {
        ASSERT_EQ(QKWriteKey(hCard(), {keyType, 0, value.data(), lengthOf(value), MN_NEEDNT_PIN, 0}),
                  ERROR_SUCCESS);
        Bytes fingerprint(32);
        ASSERT_EQ(EVP_Digest(value.data(), value.size(), fingerprint.data(), nullptr, EVP_sm3(), nullptr), 1);
        digests.add(name, fingerprint);
    }
    // Compares for equality: the first two digests must be absent, and the third must be present,
    // which shows that the search does see such digests.
    EXPECT_EQ(digests.findIn(liveBlocks()), Names{"the SSF33 key, which a stream may use"});
}

}  // namespace
}  // namespace qk::test
