// PINs on the token, and the user PIN in the cache.
#include "platform/SharedSection.h"
#include "support/FormattedToken.h"
#include "support/Process.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "support/win32/ReplacedImport.h"
#include "support/win32/Sections.h"
#endif

namespace qk::test {
namespace {

using platform::SharedSection;

using Pins = FormattedToken;

// The calls build on each other, so their order matters: the counts run down from a limit of 5,
// and each PIN that is set is the one that the next call gives.
TEST_F(Pins, WorkOnEveryKindOfToken)
{
    const sim::Profile kinds[] = {
        {.pinMode = 0, .cardType = 0},
        {.pinMode = 1, .cardType = 1},
        {.pinMode = 2, .cardType = 2},
        {.pinMode = 3},
        {.pinMode = 4, .cardType = 1},
        {.deviceFlag = 1},
        {.deviceFlag = 1, .pinMode = 2, .cardType = 1, .moreDataReplies = true},
    };
    const std::string longest(64, 'p');
    for (const sim::Profile& kind : kinds) {
        SCOPED_TRACE(&kind - kinds);
        useToken(kind);
        format();
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), kSoPin), Number(QK_ERR_PIN_INCORRECT, 4));
        // A failed change uses up a try just as a failed verification does, so the count goes from
        // 4 to 3.
        EXPECT_EQ(ask(QKChangeUserPin, hCard(), "wrong", "x"), Number(QK_ERR_PIN_INCORRECT, 3));
        EXPECT_EQ(ask(QKGetUserPinRetryNum, hCard()), Number(0, 3));
        // A successful change reports 0 as its number, while a successful verification or reset
        // leaves the number unset.
        EXPECT_EQ(ask(QKChangeUserPin, hCard(), kUserPin, longest.c_str()), Number(0, 0));
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), longest.c_str()), Number(0, kUnset));

        EXPECT_EQ(ask(QKChangeSOPin, hCard(), kSoPin, kDefaultPin), Number(0, 0));
        EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kDefaultPin, "reset"), Number(0, kUnset));
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "reset").first, 0U);
        // This works because the SO PIN was changed to the default above. It sets 7 tries for the
        // SO PIN and 8 for the user PIN and puts both PINs back to the default, so the old SO PIN
        // fails next and leaves 6.
        EXPECT_EQ(QKChangePINRetryNum(hCard(), 7, 8), 0U);
        EXPECT_EQ(ask(QKVerifySOPin, hCard(), kSoPin), Number(QK_ERR_PIN_INCORRECT, 6));
        EXPECT_EQ(ask(QKGetSOPinRetryNum, hCard()), Number(0, 6));
    }
}

TEST_F(Pins, OfTheWrongLengthNeverReachTheCard)
{
    // Recording starts after the fixture has set up the token, so an empty list at the end means
    // that none of the calls below sent a command.
    recordApdus();
    for (const std::string& pin : {std::string{}, std::string(65, 'p')}) {
        const Number refused{ERROR_INVALID_PARAMETER, kUnset};
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), pin.c_str()), refused);
        EXPECT_EQ(ask(QKVerifySOPin, hCard(), pin.c_str()), refused);
        // These functions take two PINs, and a bad length must be noticed in either place, even
        // when the other PIN is good.
        for (const auto function : {QKChangeUserPin, QKChangeSOPin, QKReWriteUserPin}) {
            EXPECT_EQ(ask(function, hCard(), pin.c_str(), "good"), refused);
            EXPECT_EQ(ask(function, hCard(), "good", pin.c_str()), refused);
        }
    }
    EXPECT_THAT(apdus(), testing::IsEmpty());
}

TEST_F(Pins, EachChangeSetsItsFlagAndAResetDoesNot)
{
    // The officer's reset replaces the user PIN but leaves the flags at 0, since the user has not
    // chosen the new PIN.
    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kSoPin, "reset").first, 0U);
    EXPECT_EQ(ask(QKGetChangePINFlage, hCard()), Number(0, 0));
    EXPECT_EQ(ask(QKChangeSOPin, hCard(), kSoPin, "so").first, 0U);
    EXPECT_EQ(ask(QKGetChangePINFlage, hCard()), Number(0, 0x10000));
    EXPECT_EQ(ask(QKChangeUserPin, hCard(), "reset", "user").first, 0U);
    // The user's flag is the low half of the number and the officer's the high half, so both
    // together give 0x10001.
    EXPECT_EQ(ask(QKGetChangePINFlage, hCard()), Number(0, 0x10001));
    // In the file the user's flag is byte 0 and the officer's byte 1, and the other 258 of its 260
    // bytes stay zero.
    EXPECT_EQ(contentOf(0x6F00, 0x8F00), join({Bytes{1, 1}, Bytes(258)}));

    // A flag counts as set when its byte is exactly 1, so 2 and 0xFF both read as not changed.
    overwrite(0x6F00, 0x8F00, 0, {2, 0xFF});
    EXPECT_EQ(ask(QKGetChangePINFlage, hCard()), Number(0, 0));
    // Without the file, asking for the flags creates it with byte 0 set, and so reports the user
    // PIN as changed.
    uproot(0x6F00, 0x8F00);
    EXPECT_EQ(ask(QKGetChangePINFlage, hCard()), Number(0, 0x1));
    EXPECT_EQ(contentOf(0x6F00, 0x8F00), join({Bytes{1}, Bytes(259)}));
}

TEST_F(Pins, NewLimitsNeedTheDefaultPinAndLeaveItInBoth)
{
    // The call takes no PIN and works with the default SO PIN, so it fails while the token has
    // another one.
    EXPECT_EQ(QKChangePINRetryNum(hCard(), 5, 10), QK_ERR_PIN_INCORRECT);
    ASSERT_EQ(ask(QKChangeSOPin, hCard(), kSoPin, kDefaultPin).first, 0U);
    // The whole card is kept for comparison: limits of 16 must be refused before anything on it
    // changes, the retry counters included.
    const sim::Card before = card();
    EXPECT_EQ(QKChangePINRetryNum(hCard(), 16, 10), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKChangePINRetryNum(hCard(), 5, 16), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(card() == before);

    EXPECT_EQ(QKChangePINRetryNum(hCard(), 15, 10), 0U);
    // Each limit fills both nibbles of the fourth header byte: 15 gives FF for the SO PIN, and 10
    // gives AA for the user PIN.
    EXPECT_EQ(toHex(card().key(kMF, 0x6D)->header()), "6D8A03FF0F3F");
    EXPECT_EQ(toHex(card().key(kMF, 0x2A)->header()), "2A8A01AA0F3F");
    // The file holds the user's limit at offset 2 and the officer's at offset 3, the reverse of
    // the order of the arguments.
    EXPECT_EQ(contentOf(kMF, 0x6F08), join({Bytes{0, 0, 10, 15}, Bytes(60)}));
    EXPECT_EQ(ask(QKGetSOPinRetryNumEx, hCard()), Number(0, 15));
    EXPECT_EQ(ask(QKGetUserPinRetryNumEx, hCard()), Number(0, 10));
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), kDefaultPin).first, 0U);

    // A limit of 0 is accepted too, and it leaves the user PIN locked from the start, even for the
    // right PIN.
    EXPECT_EQ(QKChangePINRetryNum(hCard(), 15, 0), 0U);
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), kDefaultPin), Number(QK_ERR_PIN_LOCKED, 0));
}

TEST_F(Pins, AResetNeedsTheSoPinAndASoundLimit)
{
    // This is a copy, so the comparison at the end shows that none of the failed resets below
    // touched the key of the user PIN.
    const sim::Key before = *card().key(kMF, 0x2A);
    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), "wrong", "new"), Number(QK_ERR_PIN_INCORRECT, 4));
    // Byte 2 of the file is the user's limit, which a reset gives to the new key. The values 0 and
    // 16 lie just outside the range from 1 to 15 that is accepted here.
    for (const BYTE limit : {0, 16}) {
        overwrite(kMF, 0x6F08, 2, {limit});
        EXPECT_EQ(ask(QKGetUserPinRetryNumEx, hCard()), Number(QK_ERR_DATA_CORRUPT, kUnset));
        EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kSoPin, "new").first, QK_ERR_DATA_CORRUPT);
    }
    // The new file is one byte short of 64. Each of its bytes is 5, a sound limit, so the length
    // alone makes the reset fail.
    uproot(kMF, 0x6F08);
    plant(kMF, 0x6F08, Bytes(63, 5));
    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kSoPin, "new").first, QK_ERR_READ_FILE);
    EXPECT_TRUE(*card().key(kMF, 0x2A) == before);
}

/// Tells the cached PIN behind its result code each time it is asked, and clears it when told to.
const Role kPinReader{"pin-reader", [](const Arguments&) {
                          const Token token = Token::present();
                          // An empty order ends the loop. Any other one is answered with the state
                          // of the cache, and "clear" wipes the PIN first, so its answer shows the
                          // state after the wipe.
                          for (std::string order = hearParent(); !order.empty(); order = hearParent()) {
                              if (order == "clear")
                                  QKClearPin(token.readerName());
                              tellParent(testing::PrintToString(cachedPinOf(token)));
                          }
                          return 0;
                      }};

// These tests look at the cache from both sides: through the library's calls, and straight into
// the shared section that holds the record. The record has the device name at offset 0, the serial
// at 64 and the PIN at 84, and is 280 bytes long.
class PinCache : public FormattedToken {
protected:
    // The serial is in upper-case hex. A second name, this one with CSP5.0_IE_PM_ON behind it,
    // takes the record when the section under the first cannot be used.
    std::string sectionName() const { return "MorvekCached" + toHex(card().profile.serial); }

    /// The record as any other program finds it.
    static std::span<BYTE> recordIn(SharedSection& section)
    {
        // The view is writable because some tests damage the record on purpose. It points into the
        // section, so callers keep the section in a variable for as long as they use the span.
        const std::span<BYTE> view = section.map(SharedSection::Access::write);
        if (view.empty())
            throw std::runtime_error{"the token has no section"};
        return view.first(280);
    }

    bool isWiped() const { return isWiped(sectionName()); }
    bool isWiped(const std::string& name) const
    {
        // A section that does not exist gives false, so a true result means that the record is
        // there and that all its 280 bytes are zero.
        SharedSection section = SharedSection::open(name);
        return section && std::ranges::equal(recordIn(section), Bytes(280));
    }

    /// The device name in the record under that name, as any other program finds it.
    static std::string deviceNameUnder(const std::string& name)
    {
        SharedSection section = SharedSection::open(name);
        if (!section)
            return "no section";
        const auto* deviceName = reinterpret_cast<const char*>(recordIn(section).data());
        // The length is capped at the size of the field, so a name without its terminating zero
        // does not run on into the serial.
        return {deviceName, strnlen(deviceName, sizeof CachedPinRecord::szDevName)};
    }

    /// The same token under a serial that no section has yet, still formatted and connected.
    void renew()
    {
        // The formatted card is copied before useToken replaces it. The copy then takes the new
        // card's profile, and with it the new serial, and goes back into the reader. The files and
        // keys stay, but the section names change, so nothing planted in an earlier round is met
        // again.
        sim::Card formatted = card();
        useToken();
        formatted.profile = card().profile;
        reader().restore(formatted);
    }
};

TEST_F(PinCache, HoldsOnlyAnAcceptedUserPin)
{
    // Neither an officer's login nor a refused user PIN may leave anything in the cache.
    logInAsOfficer();
    EXPECT_EQ(ask(QKVerifyUserPin, hCard(), "wrong").first, QK_ERR_PIN_INCORRECT);
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);

    logIn();
    CachedPinRecord record = pinRecordFor(*this);
    // The filling shows which bytes the read writes: anything that it leaves alone is still a
    // question mark.
    std::memset(record.szDevPin, '?', sizeof record.szDevPin);
    EXPECT_EQ(QKReadCachedPin(&record, 0), 0U);
    EXPECT_STREQ(record.szDevName, readerName());
    EXPECT_EQ(record.szDevSerial, toHex(card().profile.serial));
    EXPECT_STREQ(record.szDevPin, kUserPin);
    // The field has 196 bytes. The read writes zeros behind the PIN as far as index 191 and leaves
    // the last four bytes as the caller had them.
    EXPECT_EQ(std::string(&record.szDevPin[191], 5), std::string("\0????", 5));
}

TEST_F(PinCache, TheSectionDoesNotShowThePin)
{
    if (kOnWindows)
        GTEST_SKIP() << "Wine's CryptProtectMemory changes nothing";
    logIn();
    SharedSection section = SharedSection::open(sectionName());
    const std::span<BYTE> record = recordIn(section);
    EXPECT_THAT(toHex(record), testing::Not(testing::HasSubstr(toHex(bytesOf(kUserPin)))));

    // Offset 84 is where the stored PIN begins. One flipped bit there makes the whole record read
    // as not cached, rather than giving back a garbled PIN.
    record[84] ^= 1;
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
}

TEST_F(PinCache, ARecordThatAKilledWriterLeftHalfCopiedReadsAsNotCached)
{
    // The PINs differ in length as well, 19 and 21 characters, so a mixture cannot pass for either
    // of them by its length alone.
    const std::string pins[] = {"held-out-torn-11111", "held-out-torn-2222222"};
    std::vector<Bytes> written;
    for (const std::string& pin : pins) {
        CachedPinRecord record = pinRecordFor(*this);
        pin.copy(record.szDevPin, pin.size());
        ASSERT_EQ(QKWriteCachedPin(&record, 0), 0U);
        SharedSection section = SharedSection::open(sectionName());
        const std::span<BYTE> stored = recordIn(section);
        // The stored bytes are copied out, because the second write goes over the first in the
        // same section.
        written.emplace_back(stored.begin(), stored.end());
    }
    SharedSection section = SharedSection::open(sectionName());
    const std::span<BYTE> record = recordIn(section);
    // Up to the cut the record is the first one, and from there on the second. A cut of 0 gives
    // the second record whole and a cut of 280 the first, so both ends of the loop are included.
    // In between, the read must find nothing or one whole PIN.
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::ranges::copy(written[0], record.begin());
        std::ranges::copy(std::span{written[1]}.subspan(cut), record.begin() + cut);
        EXPECT_THAT(cachedPinOf(*this), testing::AnyOf(kNoCachedPin, Text(0, pins[0]), Text(0, pins[1])));
    }
}

TEST_F(PinCache, AnotherProcessReadsItAndClearsItForAll)
{
    logIn();
    ChildProcess peer{kPinReader};
    peer.tell("read");
    // The other process gets the PIN, but with the code for not cached, as it has not verified the
    // PIN itself. The code alone therefore does not say whether a PIN was delivered.
    EXPECT_EQ(peer.hear(), testing::PrintToString(Text(QK_ERR_NOT_CACHED, kUserPin)));
    peer.tell("clear");
    EXPECT_EQ(peer.hear(), testing::PrintToString(kNoCachedPin));
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
    EXPECT_TRUE(isWiped());
}

TEST_F(PinCache, ClearingWipesTheRecordUnderBothNames)
{
    logIn();
    // The login stored its record under the plain name, so the test makes the second section
    // itself and fills it, to see that one call wipes both.
    SharedSection fallback =
        SharedSection::create(sectionName() + "CSP5.0_IE_PM_ON", SharedSection::Security::standard);
    const std::span<BYTE> record = recordIn(fallback);
    std::ranges::fill(record, 'x');

    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_TRUE(isWiped());
    EXPECT_TRUE(std::ranges::equal(record, Bytes(280)));
}

TEST_F(PinCache, ANameOrSerialWithoutItsEndIsNotDelivered)
{
    logIn();
    // The first two cases fill the name or the serial to its last byte, leaving no room for a
    // zero, and must be refused. The other two leave just the last byte for it, and must be
    // delivered.
    const struct {
        std::size_t offset, size, filled;
        DWORD result;
    } cases[] = {
        {0, 64, 64, QK_ERR_NOT_CACHED},
        {64, 20, 20, QK_ERR_NOT_CACHED},
        {0, 64, 63, 0},
        {64, 20, 19, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.filled);
        SharedSection section = SharedSection::open(sectionName());
        const std::span<BYTE> field = recordIn(section).subspan(c.offset, c.size);
        // The field is put back at the end of each round, so that each case meets a record with a
        // single damaged field.
        const Bytes before{field.begin(), field.end()};
        std::ranges::fill(field, '\0');
        std::ranges::fill(field.first(c.filled), 'x');

        CachedPinRecord record = pinRecordFor(*this);
        std::memset(record.szDevPin, '?', sizeof record.szDevPin);
        // A refused read must leave the caller's record alone byte for byte, the question marks
        // included, so it is compared with this copy.
        const CachedPinRecord given = record;
        EXPECT_EQ(QKReadCachedPin(&record, 0), c.result);
        const std::string delivered(reinterpret_cast<const char*>(&record) + c.offset, c.size);
        if (c.result == 0) {
            // The text itself is not compared with what was asked for: a stored serial of 19 times
            // x is handed on as it stands.
            EXPECT_EQ(delivered, std::string(c.filled, 'x') + '\0');
            EXPECT_STREQ(record.szDevPin, kUserPin);
        } else {
            EXPECT_EQ(std::memcmp(&record, &given, sizeof record), 0) << "delivered";
        }
        std::ranges::copy(before, field.begin());
    }
    // This shows that the record is sound again, so the refusals came from the damaged fields and
    // not from something that stayed broken.
    EXPECT_EQ(cachedPinOf(*this), Text(0, kUserPin));
}

TEST_F(PinCache, ASectionOfALowerLabelIsLeftForTheOtherName)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no integrity labels";
#else
    // The section exists before the login, with a label of low integrity that lets lower processes
    // be kept from writing, but no higher ones.
    const OwnHandle first = sectionMadeFirst(sectionName(), SharedSection::kSize, "S:(ML;;NW;;;LW)");
    const OwnerAndLabel made{first.get()};
    // An unknown level of this process compares as less than the number, so the test is skipped in
    // that case too.
    if (!made.label || ThisProcess{}.level <= DWORD{SECURITY_MANDATORY_LOW_RID})
        GTEST_SKIP() << "this system keeps no low label, or this process runs at low integrity";

    logIn();
    EXPECT_EQ(cachedPinOf(*this), Text(0, kUserPin));
    SharedSection fallback = SharedSection::open(sectionName() + "CSP5.0_IE_PM_ON");
    // The record has to be under the second name, which is also where the read above found it.
    EXPECT_FALSE(std::ranges::equal(recordIn(fallback), Bytes(280)));

    const BYTE* content = static_cast<BYTE*>(MapViewOfFile(first.get(), FILE_MAP_READ, 0, 0, 280));
    ASSERT_TRUE(content);
    // A new section starts out as zeros, so a single other byte would mean that the library wrote
    // the PIN where a process of low integrity can reach it.
    EXPECT_TRUE(std::all_of(content, content + 280, [](BYTE b) { return b == 0; })) << "written to";
    UnmapViewOfFile(content);
#endif
}

#ifdef _WIN32
/// A section that another program made first under a name of the PIN cache: a record for the token with
/// the PIN "planted", and 'x' behind it to the end of its first page.
class Planted {
public:
    static constexpr std::size_t kPage = 4096;

    // If the section or its view cannot be made, the object converts to false. Check that first,
    // because the methods that look at the record read through the view without asking.
    Planted(const Token& token, const std::string& name, DWORD size, const char* descriptor)
        : section_{sectionMadeFirst(name, size, descriptor)}
    {
        // One page is mapped whatever the size of the section, so this works for the section of a
        // single page as well.
        if (section_)
            view_ = static_cast<BYTE*>(MapViewOfFile(section_.get(), FILE_MAP_WRITE, 0, 0, kPage));
        if (!view_)
            return;
        CachedPinRecord record = pinRecordFor(token);
        std::strcpy(record.szDevName, token.readerName());
        // The PIN is stored as plain text, unlike what the library writes on Linux, so a test can
        // recognise it at offset 84.
        std::strcpy(record.szDevPin, "planted");
        std::memcpy(view_, &record, sizeof record);
        // The 3816 bytes behind the record show whether a wipe writes further than it needs to.
        std::fill(view_ + sizeof record, view_ + kPage, 'x');
    }
    // The view goes first, and the handle is closed after it, when the member is destroyed.
    ~Planted()
    {
        if (view_)
            UnmapViewOfFile(view_);
    }
    // A copy would unmap the same view a second time.
    Planted(const Planted&) = delete;
    Planted& operator=(const Planted&) = delete;

    explicit operator bool() const { return view_ != nullptr; }
    HANDLE handle() const { return section_.get(); }

    /// Whether the record is zero, and all else as it was.
    bool isWipedOnly() const
    {
        // Both halves count: zeros in the first 280 bytes show the wipe, and x up to the end of
        // the page shows that it stopped there.
        return std::all_of(view_, view_ + sizeof(CachedPinRecord), [](BYTE b) { return b == 0; }) &&
               std::all_of(view_ + sizeof(CachedPinRecord), view_ + kPage, [](BYTE b) { return b == 'x'; });
    }
    // Storing another record would replace the PIN and a wipe would clear it, so finding it
    // unchanged rules out both.
    bool isUntouched() const { return std::string_view{reinterpret_cast<char*>(view_) + 84} == "planted"; }

private:
    OwnHandle section_;
    BYTE* view_ = nullptr;
};

/// The user's, with a label of that level.
std::string ofTheUser(const std::string& level)
{
    // The system allocates this string, and it is freed once its text has been copied into the
    // descriptor.
    char* user = nullptr;
    if (!ConvertSidToStringSidA(ThisProcess{}.sid(), &user))
        throw std::runtime_error{"cannot name the user"};
    // O: names the owner. The S: part is a mandatory label that keeps processes of a lower level
    // from writing, with the level given as a SID or a two-letter short form.
    const std::string descriptor = std::string{"O:"} + user + "S:(ML;;NW;;;" + level + ")";
    LocalFree(user);
    return descriptor;
}

/// What a process of the user at low integrity makes.
std::string lowLabelled()
{
    return ofTheUser("LW");
}

/// What another process of the user at this one's level makes, which reading and caching may use.
std::string asThisProcessMakesIt()
{
    const std::optional<DWORD> level = ThisProcess{}.level;
    // The level is the last number of a label's SID, so 8192 gives S-1-16-8192, the medium level.
    // When the level is unknown, the short form for medium stands in.
    return ofTheUser(level ? "S-1-16-" + std::to_string(*level) : "ME");
}

// A system may ignore the requested descriptor, so tests ask this before they rely on it. It is
// true when the user owns the section, its label is low, and this process runs above that level.
bool isLowLabelled(HANDLE section)
{
    const OwnerAndLabel made{section};
    return made.owner && EqualSid(made.owner, ThisProcess{}.sid()) && made.label &&
           levelOf(&made.label->SidStart) == DWORD{SECURITY_MANDATORY_LOW_RID} &&
           ThisProcess{}.level > DWORD{SECURITY_MANDATORY_LOW_RID};
}
#endif

TEST_F(PinCache, AWipeWritesZerosIntoTheRecordOfEverySectionThatItMayWrite)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no owners and labels of sections to pass over";
#else
    // The second name is always as a browser in protected mode leaves it.
    const struct {
        const char* maker;
        DWORD size;
        std::string descriptor;
        // Tells whether the system really made the section as the descriptor asked, since
        // otherwise the round would prove nothing.
        bool (*isAsMade)(HANDLE section);
    } makers[] = {
        {"a process of low integrity", SharedSection::kSize, lowLabelled(), isLowLabelled},
        {"the administrators", SharedSection::kSize, "O:BA",
         [](HANDLE section) {
             const OwnerAndLabel made{section};
             return made.owner && !EqualSid(made.owner, ThisProcess{}.sid());
         }},
        // Zeros are safe whatever the size, and the record's place is there all the same.
        {"a program that made it too small", Planted::kPage, "", [](HANDLE) { return true; }},
    };
    int shown = 0;
    for (const auto& [maker, size, descriptor, isAsMade] : makers) {
        SCOPED_TRACE(maker);
        const Planted plain{*this, sectionName(), size, descriptor.c_str()};
        const Planted fallback{*this, sectionName() + "CSP5.0_IE_PM_ON", SharedSection::kSize,
                               lowLabelled().c_str()};
        ASSERT_TRUE(plain && fallback);
        // Both sections must be as asked. A system without labels fails the second condition in
        // each round, and then the count stays at 0 and the test is reported as skipped.
        if (!isAsMade(plain.handle()) || !isLowLabelled(fallback.handle()))
            continue;
        ++shown;
        // Reading is stricter than wiping: the planted PIN must not come back from a section that
        // the library would not have made itself, yet the same section is wiped below.
        EXPECT_EQ(cachedPinOf(*this), Text(QK_ERR_GENERAL, "")) << "read from a section that is not ours";

        EXPECT_EQ(QKClearPin(readerName()), 0U);
        EXPECT_TRUE(plain.isWipedOnly());
        EXPECT_TRUE(fallback.isWipedOnly());
    }
    if (shown == 0)
        GTEST_SKIP() << "this system made no section with another owner or a lower label";
#endif
}

TEST_F(PinCache, AWipePassesOverASectionThatHoldsNoPageThatItMayWrite)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no sections of other sizes or kinds under these names";
#else
    logIn();
    // As a process of low integrity may leave it under the second name: larger than the caller's address
    // space could map whole, and only reserved.
    const OwnHandle reserved{sectionMadeFirst(sectionName() + "CSP5.0_IE_PM_ON", 0x70000000,
                                              lowLabelled().c_str(), PAGE_READWRITE | SEC_RESERVE)};
    ASSERT_TRUE(reserved);
    // There is nothing to clear in the reserved section, so passing over it is a success and not a
    // failure, and the record under the plain name is still wiped.
    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_TRUE(isWiped());
#endif
}

TEST_F(PinCache, AWipeLeavesASectionThatAFileStandsBehind)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no sections of other kinds under these names";
#else
    logIn();
    const std::string path = (testFolder() / "behind-a-section").string();
    const std::string content(4096, 'x');
    // The handle stays open with no sharing until the end, so the same handle also serves to read
    // the file back.
    const OwnHandle file{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), 4096, &written, nullptr) && written == 4096);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(lowLabelled().c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // A size of 0 takes the size of the file, here 4096 bytes, so there is room for a record, and
    // only the kind of the section speaks against writing.
    const OwnHandle section{CreateFileMappingA(file.get(), &attributes, PAGE_READWRITE, 0, 0,
                                               (sectionName() + "CSP5.0_IE_PM_ON").c_str())};
    LocalFree(descriptor);
    ASSERT_TRUE(section);

    // The file's section is passed over without an error, and the record that the login stored
    // under the plain name is wiped as usual.
    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_TRUE(isWiped());
    std::string now(4096, '\0');
    DWORD read = 0;
    // The write left the file pointer at the end, so it goes back to the start before the content
    // is compared.
    SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(file.get(), now.data(), 4096, &read, nullptr) && read == 4096);
    EXPECT_EQ(now, content);
#endif
}

TEST_F(PinCache, NeitherCachingNorTheWipeTakesASectionOfAnotherKind)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no sections of other kinds under these names";
#else
    // The file is as long as a section of the library's own, so its size gives no reason to refuse
    // it.
    const std::string content(SharedSection::kSize, 'x');
    const std::string path = (testFolder() / "behind-a-cache-name").string();
    const OwnHandle file{CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), content.size(), &written, nullptr) &&
                written == content.size());

    // What a program of the user's at the caller's level may leave under the plain name, and one of low
    // integrity under the second: each would fail the wipe, or take a record where the wipe cannot reach it.
    const struct {
        const char* kind;
        // Tells which name gets the planted section. The library's record is then expected under
        // the other one.
        bool underPlainName;
        std::function<OwnHandle(const std::string& name)> make;
    } kinds[] = {
        {"an image too big to map", false,
         [](const std::string& name) {
             return imageSectionMadeFirst(name, (testFolder() / "huge.dll").string(), 0x60000000,
                                          lowLabelled().c_str());
         }},
        {"a file's", true,
         [&](const std::string& name) {
             return fileSectionMadeFirst(name, file.get(), asThisProcessMakesIt().c_str());
         }},
        {"only reserved", true,
         [](const std::string& name) {
             return sectionMadeFirst(name, SharedSection::kSize, asThisProcessMakesIt().c_str(),
                                     PAGE_READWRITE | SEC_RESERVE);
         }},
    };
    // A second token in the next reader shows whether trouble with the first one's section keeps
    // QKClearAllPin from going on.
    Token next{{}, 1};
    next.format();
    for (const auto& [kind, underPlainName, make] : kinds) {
        SCOPED_TRACE(kind);
        // The new serial gives each kind names that no earlier round has used.
        renew();
        const std::string plain = sectionName();
        const std::string second = plain + "CSP5.0_IE_PM_ON";
        const OwnHandle planted = make(underPlainName ? plain : second);
        ASSERT_TRUE(planted);
        logIn();
        next.logIn();
        // The planted section must not stop the caching either: the record belongs under the name
        // that is still free.
        EXPECT_EQ(deviceNameUnder(underPlainName ? second : plain), readerName()) << "not cached beside it";

        EXPECT_EQ(QKClearAllPin(), 0U);
        EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
        EXPECT_EQ(cachedPinOf(next), kNoCachedPin) << "the next reader's PIN stayed";
        EXPECT_TRUE(isWiped(underPlainName ? second : plain));
    }
    // The file's section was planted in one of the rounds, and the file must have come through
    // both the caching and the wipe as it was.
    std::string now(content.size(), '\0');
    DWORD read = 0;
    SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(file.get(), now.data(), now.size(), &read, nullptr) && read == now.size());
    EXPECT_TRUE(now == content) << "written into the file";
#endif
}

TEST_F(PinCache, ALinkUnderTheNameLeadsNeitherCachingNorTheWipeToAnotherSection)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no links among the names of sections";
#else
    const struct {
        const char* owner;
        std::string descriptor;
        bool isInAnotherFolder;  ///< under the same name
    } targets[] = {
        {"the administrators, whose section caching refuses", "O:BA", false},
        {"the user, at this process's level", asThisProcessMakesIt(), false},
        {"the administrators, in another folder", "O:BA", true},
        {"the user, in another folder", asThisProcessMakesIt(), true},
    };
    for (const auto& [owner, descriptor, isInAnotherFolder] : targets) {
        SCOPED_TRACE(owner);
        renew();
        const std::string second = sectionName() + "CSP5.0_IE_PM_ON";
        const OwnHandle marker = sectionMadeFirst("Marker" + sectionName(), 4096);
        ASSERT_TRUE(marker);
        const OwnHandle folder = objectFolderMadeFirst("Folder" + sectionName(), marker.get());
        ASSERT_TRUE(folder);
        // The target in the other folder ends in the very name that the library asks for, so a
        // check of the last part of its name would accept it. The full name tells the two apart.
        const std::string target =
            isInAnotherFolder ? "Folder" + sectionName() + "\\" + sectionName() : "Elsewhere" + sectionName();
        const Planted elsewhere{*this, target, SharedSection::kSize, descriptor.c_str()};
        ASSERT_TRUE(elsewhere);
        // The link stands under the plain name, so opening that name gives a handle to the planted
        // section elsewhere.
        const OwnHandle link = linkMadeFirst(sectionName(), elsewhere.handle(), marker.get());
        ASSERT_TRUE(link);

        logIn();
        EXPECT_TRUE(elsewhere.isUntouched()) << "cached through the link";
        // With the link refused, the record goes under the second name, just as it does beside a
        // section of another owner.
        EXPECT_EQ(deviceNameUnder(second), readerName());
        EXPECT_EQ(QKClearPin(readerName()), 0U);
        EXPECT_TRUE(elsewhere.isUntouched()) << "wiped through the link";
        EXPECT_TRUE(isWiped(second));
    }
#endif
}

TEST_F(PinCache, AChangeOfTheUserPinWipesTheRecordThatALowIntegrityProcessLeft)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no integrity labels";
#else
    const Planted fallback{*this, sectionName() + "CSP5.0_IE_PM_ON", SharedSection::kSize,
                           lowLabelled().c_str()};
    ASSERT_TRUE(fallback);
    if (!isLowLabelled(fallback.handle()))
        GTEST_SKIP() << "this system keeps no low label, or this process runs at low integrity";
    // The login caches under the plain name although a section exists under the second. The change
    // must then wipe both, the one that it uses and the one left by another process.
    logIn();
    EXPECT_EQ(ask(QKChangeUserPin, hCard(), kUserPin, "changed").first, 0U);
    EXPECT_TRUE(isWiped());
    EXPECT_TRUE(fallback.isWipedOnly());
#endif
}

#ifdef _WIN32
/// Counts the labels that the library sets on objects after they are made, as it does on its mutexes.
struct LaterLabels {
    // The replacement is a plain function with no object of its own, so it finds the original call
    // through this pointer, which must be set before the library first calls it.
    static inline const ReplacedImport* replaced = nullptr;
    static inline int count = 0;

    static DWORD WINAPI setSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts,
                                        PSID owner, PSID group, ACL* accessList, ACL* labels)
    {
        // The call goes on to the system whether it counts or not, so the library's objects get
        // their labels as they normally would.
        if (parts & LABEL_SECURITY_INFORMATION)
            ++count;
        return replaced->original<decltype(SetSecurityInfo)>()(object, type, parts, owner, group, accessList,
                                                               labels);
    }
};

/// Tells the Windows version that it is told, caches the user PIN, and tells how many labels the library set
/// on its mutexes meanwhile; ends when its parent speaks.
const Role kOldProgram{"old-program", [](const Arguments&) {
                           // The major version comes first, before any call to the library, so the
                           // parent can tell that the setting took effect.
                           tellParent(std::to_string(LOBYTE(GetVersion())));
                           // The import is replaced before the token is opened, so labels set
                           // during the opening are counted as well.
                           const ReplacedImport labelling{
                               "TZA00001.dll", "SetSecurityInfo",
                               reinterpret_cast<void*>(&LaterLabels::setSecurityInfo)};
                           LaterLabels::replaced = &labelling;
                           const Token token = Token::present();
                           DWORD triesLeft = 0;
                           tellParent(std::to_string(QKVerifyUserPin(token.hCard(), kUserPin, &triesLeft)));
                           tellParent(std::to_string(LaterLabels::count));
                           // Waiting here keeps the process and its handles alive while the parent
                           // looks at the section, since a section goes when its last handle is
                           // closed.
                           hearParent();
                           return 0;
                       }};

/// While this lives, Wine tells the processes of this program that it starts that they run on Windows XP,
/// as Windows does in compatibility mode.
class ToldItRunsOnWindowsXp {
public:
    // The key bears the program's file name, so it applies to each process of this program that
    // starts while the object lives. This process has already started and goes on as before.
    ToldItRunsOnWindowsXp()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error{"cannot set the program's Windows version"};
        // The six bytes are the five letters and the zero that ends a registry string.
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("winxp"), 6);
        RegCloseKey(key);
    }
    ~ToldItRunsOnWindowsXp() { RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str()); }
    ToldItRunsOnWindowsXp(const ToldItRunsOnWindowsXp&) = delete;
    ToldItRunsOnWindowsXp& operator=(const ToldItRunsOnWindowsXp&) = delete;

private:
    std::string path_ = "Software\\Wine\\AppDefaults\\" + programPath().filename().string();
};
#endif

TEST_F(PinCache, AProgramThatIsToldItRunsOnWindowsXpStillLabelsItsSectionAndChecksOthers)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no integrity labels";
#else
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "only Wine takes a program's Windows version from its settings";
    ThisProcess self;
    ASSERT_TRUE(self.level);
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "a low-labelled section was there" : "no section was there");
        // It is an optional because just one of the two rounds plants a section, and it must live
        // until the end of the round.
        std::optional<Planted> low;
        if (planted) {
            low.emplace(*this, sectionName(), SharedSection::kSize, lowLabelled().c_str());
            ASSERT_TRUE(*low && isLowLabelled(low->handle()));
        }
        // The child is declared outside the inner block, because it has to outlive the setting
        // that it is started under.
        std::optional<ChildProcess> child;
        {
            const ToldItRunsOnWindowsXp told;
            child.emplace(kOldProgram);
            // Hearing the version before the block ends makes sure that the child has started with
            // the setting before it is removed.
            ASSERT_EQ(child->hear(), "5") << "the program was not told that it runs on Windows XP";
        }
        ASSERT_EQ(child->hear(), "0");
        EXPECT_NE(child->hear(), "0") << "its mutexes got no label";

        if (low) {
            EXPECT_TRUE(low->isUntouched()) << "cached in a section of a lower label";
        }
        // Beside the low-labelled section the record goes under the second name, and without it
        // under the plain one.
        const std::string name = sectionName() + (planted ? "CSP5.0_IE_PM_ON" : "");
        // READ_CONTROL is enough to ask for the owner and the label, so this look needs no right
        // to the content.
        const OwnerAndLabel made{OwnHandle{OpenFileMappingA(READ_CONTROL, FALSE, name.c_str())}.get()};
        EXPECT_TRUE(made.owner && EqualSid(made.owner, self.sid())) << name;
        EXPECT_TRUE(made.label) << name;
        if (made.label) {
            // The mask must hold both bits and no others: processes of a lower level may neither
            // write the cached PIN nor read it.
            EXPECT_EQ(made.label->Mask,
                      DWORD{SYSTEM_MANDATORY_LABEL_NO_READ_UP | SYSTEM_MANDATORY_LABEL_NO_WRITE_UP});
            EXPECT_EQ(levelOf(&made.label->SidStart), *self.level);
        }
        child->tell("");
        // The first round's section has to be gone before the second plants its own under the same
        // name, so the child must have ended.
        child->wait();
    }
#endif
}

#ifdef _WIN32
/// Failures of the system's calls that the library makes in its checks of a section, made in its imports.
struct FailingCalls {
    using Query = LONG NTAPI(HANDLE object, int kind, void* answer, ULONG_PTR size, ULONG_PTR* length);
    static constexpr LONG kNoResources = static_cast<LONG>(0xC000009A);

    int failedCall = 0;           ///< which call fails, counted from 1; 0: every call
    DWORD error = 0;              ///< the system's code for it
    const char* query = nullptr;  ///< for GetProcAddress: the question of the system whose calls fail

    static inline FailingCalls const* made = nullptr;
    // Counts just the calls that pass a replacement's own filter, and goes on counting over all
    // the orders of one child process.
    static inline int calls = 0;
    static inline const ReplacedImport* replaced = nullptr;
    static inline Query* original = nullptr;

    // The count goes up first, so it starts at 1. With failedCall 2, the first call passes, the
    // second fails and later ones pass again; with 0, each of them fails.
    static bool fails() { return ++calls == made->failedCall || made->failedCall == 0; }

    static HANDLE WINAPI createEvent(SECURITY_ATTRIBUTES* attributes, BOOL manual, BOOL initial,
                                     const char* name)
    {
        // Events without a name are not part of the checks, so they neither fail nor move the
        // count.
        if (name && fails()) {
            SetLastError(made->error);
            return nullptr;
        }
        return replaced->original<decltype(CreateEventA)>()(attributes, manual, initial, name);
    }
    static HANDLE WINAPI openMapping(DWORD access, BOOL inherit, const char* name)
    {
        // Other sections that the process opens are left alone, so the failure hits the cache and
        // nothing around it.
        if (std::string_view{name}.starts_with("MorvekCached") && fails()) {
            SetLastError(made->error);
            return nullptr;
        }
        return replaced->original<decltype(OpenFileMappingA)>()(access, inherit, name);
    }
    static void* WINAPI mapView(HANDLE section, DWORD access, DWORD high, DWORD low, SIZE_T size)
    {
        if (fails()) {
            SetLastError(made->error);
            return nullptr;
        }
        return replaced->original<decltype(MapViewOfFile)>()(section, access, high, low, size);
    }
    static SIZE_T WINAPI queryView(const void* address, MEMORY_BASIC_INFORMATION* region, SIZE_T size)
    {
        if (fails()) {
            SetLastError(made->error);
            return 0;
        }
        return replaced->original<decltype(VirtualQuery)>()(address, region, size);
    }
    static LONG NTAPI failingQuery(HANDLE object, int kind, void* answer, ULONG_PTR size, ULONG_PTR* length)
    {
        return fails() ? kNoResources : original(object, kind, answer, size, length);
    }
    // The library looks some questions up by name when it runs, so they are not in its imports to
    // replace. This stands in for the lookup instead and hands out failingQuery for the one that
    // is meant.
    static FARPROC WINAPI procedure(HMODULE module, const char* name)
    {
        const FARPROC found = replaced->original<decltype(GetProcAddress)>()(module, name);
        // A name whose high part is zero is an ordinal and not a pointer to text, so this is
        // tested before the text is read.
        if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 || std::string_view{name} != made->query)
            return found;
        // The real function is kept before the replacement is handed out, because failingQuery
        // passes on to it the calls that are not to fail.
        original = reinterpret_cast<Query*>(reinterpret_cast<void*>(found));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&failingQuery));
    }
};

/// The ways in which the checks of a section can fail, by name: the function in the library's imports and
/// its replacement, and the failure.
const std::map<std::string, std::tuple<const char*, void*, FailingCalls>> kFailingChecks = {
    {"the folder's question fails once",
     {"CreateEventA", reinterpret_cast<void*>(&FailingCalls::createEvent), {1, ERROR_NO_SYSTEM_RESOURCES}}},
    {"the kind's question fails once",
     {"GetProcAddress", reinterpret_cast<void*>(&FailingCalls::procedure), {1, 0, "NtQuerySection"}}},
    // The first name asked is the folder's.
    {"the section's name cannot be asked once",
     {"GetProcAddress", reinterpret_cast<void*>(&FailingCalls::procedure), {2, 0, "NtQueryObject"}}},
    {"the open fails at identification level",
     {"OpenFileMappingA",
      reinterpret_cast<void*>(&FailingCalls::openMapping),
      {0, ERROR_BAD_IMPERSONATION_LEVEL}}},
    {"the open finds no section",
     {"OpenFileMappingA", reinterpret_cast<void*>(&FailingCalls::openMapping), {0, ERROR_FILE_NOT_FOUND}}},
    {"the open is denied",
     {"OpenFileMappingA", reinterpret_cast<void*>(&FailingCalls::openMapping), {0, ERROR_ACCESS_DENIED}}},
    {"the map fails",
     {"MapViewOfFile", reinterpret_cast<void*>(&FailingCalls::mapView), {0, ERROR_NOT_ENOUGH_MEMORY}}},
    {"the view cannot be asked",
     {"VirtualQuery", reinterpret_cast<void*>(&FailingCalls::queryView), {0, ERROR_INVALID_PARAMETER}}},
};

/// Makes the failure that its argument names before it touches a section, and then does what it is told:
/// "clear", "clear all" (each telling the result), or "cache" (the user PIN, telling what it then reads).
const Role kFailingChecker{"failing-checker", [](const Arguments& arguments) {
                               const auto& [function, replacement, failure] =
                                   kFailingChecks.at(arguments.at(0));
                               // The failure is set before the import is replaced, since the
                               // replacements read it on their first call.
                               FailingCalls::made = &failure;
                               const ReplacedImport failing{"TZA00001.dll", function, replacement};
                               FailingCalls::replaced = &failing;
                               const Token token = Token::present();
                               // All orders run in one process and share one count of calls. A
                               // check that fails once therefore spoils the first order, and the
                               // next one goes through.
                               for (std::string order = hearParent(); !order.empty(); order = hearParent()) {
                                   if (order == "clear")
                                       tellParent(std::to_string(QKClearPin(token.readerName())));
                                   else if (order == "clear all")
                                       tellParent(std::to_string(QKClearAllPin()));
                                   else if (order == "cache") {
                                       DWORD triesLeft = 0;
                                       QKVerifyUserPin(token.hCard(), kUserPin, &triesLeft);
                                       // The result of the verification is left out, as the
                                       // question is what the cache holds after it.
                                       tellParent(testing::PrintToString(cachedPinOf(token)));
                                   }
                               }
                               return 0;
                           }};
#endif

TEST_F(PinCache, AWipeWhoseChecksFailGivesAFailureAndTheNextWipesAgain)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux asks the system nothing about a section before a wipe";
#else
    const std::string failed = std::to_string(QK_ERR_GENERAL);
    const std::string cached = testing::PrintToString(Text(0, kUserPin));
    const struct {
        const char* failure;
        // The first order must report the failure, as a PIN may still be there. Where the check
        // fails just once, the second order must try again and succeed, and not take the first as
        // done.
        std::vector<std::pair<const char*, std::string>> told;  ///< orders, and what the child tells
        bool isWiped;                                           ///< at the end
    } cases[] = {
        {"the folder's question fails once", {{"clear", failed}, {"clear", "0"}, {"cache", cached}}, false},
        {"the folder's question fails once", {{"clear all", failed}, {"clear all", "0"}}, true},
        {"the kind's question fails once", {{"clear", failed}, {"clear", "0"}}, true},
        {"the section's name cannot be asked once", {{"clear", failed}, {"clear", "0"}}, true},
        {"the open fails at identification level", {{"clear", failed}, {"clear all", failed}}, false},
        {"the map fails", {{"clear", failed}, {"clear all", failed}}, false},
        {"the view cannot be asked", {{"clear", failed}, {"clear all", failed}}, false},
        // Nothing to wipe, and a section that the caller may not open.
        {"the open finds no section", {{"clear", "0"}}, false},
        {"the open is denied", {{"clear", "0"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        // The parent caches the PIN anew for each case, so a wiped record at the end is the work
        // of this case's child.
        logIn();
        ChildProcess child{kFailingChecker, {c.failure}};
        for (const auto& [order, told] : c.told) {
            child.tell(order);
            EXPECT_EQ(child.hear(), told) << order;
        }
        // The parent looks with its own system calls, which nobody has replaced.
        EXPECT_EQ(isWiped(), c.isWiped);
    }
#endif
}

TEST_F(PinCache, ACachingThatCannotTellTheSectionStoresNothingAndTheNextStoresWhereReadersLook)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux asks the system nothing about a section before caching";
#else
    const std::string cached = testing::PrintToString(Text(0, kUserPin));
    // The failed question concerns the plain name, so the library cannot tell whether the section
    // there is the right one.
    ChildProcess child{kFailingChecker, {"the folder's question fails once"}};
    child.tell("cache");
    child.hear();
    // Going over to the second name is right when the plain one is known to be taken. After a
    // failed check that is not known, and a record there would be out of the readers' sight.
    EXPECT_FALSE(SharedSection::open(sectionName() + "CSP5.0_IE_PM_ON")) << "stored where no reader looks";
    child.tell("cache");
    // The check works on the second try, and the PIN then goes under the plain name, where it is
    // found at once.
    EXPECT_EQ(child.hear(), cached);
    EXPECT_FALSE(SharedSection::open(sectionName() + "CSP5.0_IE_PM_ON"));
#endif
}

TEST_F(PinCache, AWipePassesOverAnotherKindOfObjectOrALinkToNoneUnderTheName)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux has no objects of other kinds or links among the names of sections";
#else
    // What a process of low integrity may put under the second name, where no section can be opened.
    std::vector<OwnHandle> kept;
    const OwnHandle marker = sectionMadeFirst("Marker" + sectionName(), 4096);
    ASSERT_TRUE(marker);
    // The marker's full name up to its last backslash is the folder in which the system puts this
    // process's named objects.
    const std::wstring folder =
        objectNameOf(marker.get()).substr(0, objectNameOf(marker.get()).rfind(L'\\') + 1);
    // Widens the name character by character, which is enough for the letters, digits and dots of
    // these names.
    const auto fullName = [&](const std::string& name) {
        return folder + std::wstring(name.begin(), name.end());
    };
    const struct {
        const char* what;
        std::function<OwnHandle(const std::string& name)> make;
    } objects[] = {
        {"an event",
         [](const std::string& name) { return OwnHandle{CreateEventA(nullptr, TRUE, FALSE, name.c_str())}; }},
        {"a link to an event",
         [&](const std::string& name) {
             // The event stays in the vector, so that the link leads to a living object of the
             // wrong kind.
             kept.emplace_back(CreateEventA(nullptr, TRUE, FALSE, ("Event" + name).c_str()));
             return linkMadeFirst(name, kept.back().get());
         }},
        {"a link to a section that is gone",
         [](const std::string& name) {
             // The section's handle is a temporary that closes at the end of this statement, so
             // the link outlives its target.
             return linkMadeFirst(name, sectionMadeFirst("Gone" + name, 4096).get());
         }},
        {"a link into a folder that is gone",
         [&](const std::string& name) {
             // The folder has to exist while the link is made, and goes when this function
             // returns.
             const OwnHandle gone = objectFolderMadeFirst("Folder" + name, marker.get());
             return linkMadeFirst(name, fullName("Folder" + name) + L"\\section", marker.get());
         }},
        {"a link to a name that is no path",
         [&](const std::string& name) { return linkMadeFirst(name, L"nowhere", marker.get()); }},
        {"a link in a loop",
         [&](const std::string& name) {
             // The first link points to a name that does not exist yet, and the second one, made
             // under that name, points back to the first.
             kept.push_back(linkMadeFirst("Loop" + name, fullName(name), marker.get()));
             return linkMadeFirst(name, fullName("Loop" + name), marker.get());
         }},
    };
    Token next{{}, 1};
    next.format();
    for (const auto& [what, make] : objects) {
        SCOPED_TRACE(what);
        renew();
        const OwnHandle planted = make(sectionName() + "CSP5.0_IE_PM_ON");
        ASSERT_TRUE(planted);
        logIn();
        next.logIn();
        // None of these objects can hold a record, so the call reports success, and it must still
        // reach the plain name and the token in the next reader.
        EXPECT_EQ(QKClearAllPin(), 0U);
        EXPECT_TRUE(isWiped());
        EXPECT_EQ(cachedPinOf(next), kNoCachedPin) << "the next reader's PIN stayed";
    }
#endif
}

TEST_F(PinCache, ClearingWorksAfterARemoval)
{
    logIn();
    reader().remove();
    takeEvents();
    // Taking the token out does not wipe the record by itself, so there is still something for the
    // call to clear.
    EXPECT_FALSE(isWiped());
    // The call gets a reader's name and no token is in that reader any more, so the library has to
    // remember which serial was there.
    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_TRUE(isWiped());
}

TEST_F(PinCache, ClearingAllReachesEveryTokenThatIsPresent)
{
    // The second token sits in another reader, so its record has a section of its own under its
    // own serial.
    Token other{{}, 1};
    other.formatAndLogIn();
    logIn();
    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_EQ(cachedPinOf(other), Text(0, kUserPin));

    // The first token was cleared above, so it logs in again to give the last call two records to
    // wipe.
    logIn();
    EXPECT_EQ(QKClearAllPin(), 0U);
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
    EXPECT_EQ(cachedPinOf(other), kNoCachedPin);
}

TEST_F(PinCache, WhateverReplacesTheUserPinWipesIt)
{
    logIn();
    // A reset that the card refuses, and a change of the SO PIN, leave the user PIN as it was, so
    // the cached one stays good and is kept.
    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), "wrong", "new").first, QK_ERR_PIN_INCORRECT);
    EXPECT_EQ(ask(QKChangeSOPin, hCard(), kSoPin, kDefaultPin).first, 0U);
    EXPECT_EQ(cachedPinOf(*this), Text(0, kUserPin));

    // Each step ends with a login under the PIN that should now hold. This proves the card's
    // state, and it fills the cache again so that the next step has something to wipe.
    const auto expectWipedAndLogIn = [&](const char* newPin) {
        EXPECT_TRUE(isWiped()) << newPin;
        EXPECT_EQ(ask(QKVerifyUserPin, hCard(), newPin).first, 0U) << newPin;
    };
    // A change is asked for with the PIN already wiped, so the card's refusal comes too late to keep it.
    EXPECT_EQ(ask(QKChangeUserPin, hCard(), "wrong", "new").first, QK_ERR_PIN_INCORRECT);
    expectWipedAndLogIn(kUserPin);
    EXPECT_EQ(ask(QKChangeUserPin, hCard(), kUserPin, "changed").first, 0U);
    expectWipedAndLogIn("changed");

    // The card carries the change out, but its answer does not arrive. The caller gets an error,
    // and yet the new PIN is the one that works, so a record kept because of the error would hold
    // the wrong PIN.
    loseExchangeAfter("80CA 0016", sim::Fate::replyLost);
    EXPECT_EQ(ask(QKChangeUserPin, hCard(), "changed", "unconfirmed").first, sim::kErrLost);
    expectWipedAndLogIn("unconfirmed");

    EXPECT_EQ(ask(QKReWriteUserPin, hCard(), kDefaultPin, "reset").first, 0U);
    expectWipedAndLogIn("reset");

    // This needs the default SO PIN, which was set at the start of the test, and it puts the user
    // PIN back to the default too.
    EXPECT_EQ(QKChangePINRetryNum(hCard(), 3, 3), 0U);
    expectWipedAndLogIn(kDefaultPin);
}

/// The calls that change the user PIN or the master file, by name.
const std::map<std::string, DWORD (*)(HANDLE)> kPinChanges = {
    {"QKChangeUserPin",
     [](HANDLE hCard) {
         // The number of tries left is not looked at, but the call needs a place for it. The
         // wrapper gives all three calls the same form.
         DWORD triesLeft = 0;
         return QKChangeUserPin(hCard, kUserPin, "changed", &triesLeft);
     }},
    {"QKErase", [](HANDLE hCard) { return QKErase(hCard); }},
    {"QKFormat",
     [](HANDLE hCard) {
         return QKFormat(hCard, {kLabel, kSoPin, kPinLimit, kUserPin, kPinLimit, 0});
     }},
};

/// Makes the call that its first argument names, and waits to be killed once the card has done the command
/// that begins with the second.
const Role kStoppedMidway{"stopped-midway", [](const Arguments& arguments) {
                              const Token token = Token::present();
                              // The text is copied into the function, which runs during the call
                              // further down, once after each exchange.
                              simulator().afterExchange([front = arguments.at(1)](sim::View apdu) {
                                  if (toHex(apdu).starts_with(front)) {
                                      tellParent("done");
                                      // The answer never comes, as the parent kills the process
                                      // here: the card has done the command, but the library has
                                      // not yet seen the reply.
                                      hearParent();
                                  }
                              });
                              // This is reached if the command never came. The parent then hears a
                              // number instead of "done", and its check fails.
                              tellParent(std::to_string(kPinChanges.at(arguments.at(0))(token.hCard())));
                              return 0;
                          }};

TEST_F(PinCache, IsWipedBeforeTheCardChangesThePinOrTheMasterFile)
{
    const struct {
        const char* call;
        const char* command;
        // The exchange to be lost is named by the one before it, so this is the command that the
        // library sends just ahead of the one that matters.
        const char* commandBefore;
    } cases[] = {
        {"QKChangeUserPin", "805E01", "80CA001601"},
        {"QKErase", "00E4000000", "00A40000023F00"},
        {"QKFormat", "80E00000103F00", "8085000040"},
    };
    const sim::Card formatted = card();
    for (const auto& c : cases) {
        // Both ways of stopping leave the card changed: in one the caller dies before it can clear
        // up, in the other it gets an error.
        for (const bool isKilled : {true, false}) {
            SCOPED_TRACE(std::string(c.call) + (isKilled ? ", killed" : ", reply lost"));
            // The round before changed the PIN or the files, so each one starts from the same
            // formatted card.
            reader().restore(formatted);
            logIn();
            logInAsOfficer();
            if (c.call == std::string_view{"QKFormat"})
                reader().restore({.profile = card().profile});

            if (isKilled) {
                ChildProcess caller{kStoppedMidway, {c.call, c.command}};
                EXPECT_EQ(caller.hear(), "done");
                caller.kill();
            } else {
                // The card does the command, and the call ends there.
                loseExchangeAfter(c.commandBefore, sim::Fate::replyLost);
                recordApdus();
                EXPECT_EQ(kPinChanges.at(c.call)(hCard()), sim::kErrLost);
                const std::vector<std::string> sent = apdus();
                ASSERT_FALSE(sent.empty());
                // The last command sent must be the one under test, which shows both that the
                // right exchange was lost and that the call stopped there.
                EXPECT_THAT(sent.back(), testing::StartsWith(c.command));
                // Without this, the next round's login would run under the rule that was set for
                // this one.
                simulator().leaveExchangesAlone();
            }
            EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
        }
    }
}

TEST_F(PinCache, TakesACallersRecord)
{
    CachedPinRecord record = pinRecordFor(*this);
    // The record starts out as zeros, so byte 64 ends the PIN. That is the longest one accepted,
    // and one more character is refused without changing what is stored.
    std::memset(record.szDevPin, 'p', 64);
    EXPECT_EQ(QKWriteCachedPin(&record, 0), 0U);
    record.szDevPin[64] = 'p';
    EXPECT_EQ(QKWriteCachedPin(&record, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(cachedPinOf(*this), Text(0, std::string(64, 'p')));

    // An empty serial names no token, so both calls refuse the record.
    CachedPinRecord stranger{};
    EXPECT_EQ(QKWriteCachedPin(&stranger, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKReadCachedPin(&stranger, 0), ERROR_INVALID_PARAMETER);

    // The record of a token that this process does not know is stored all the same.
    toHex(sim::randomSerial()).copy(stranger.szDevSerial, 16);
    stranger.szDevPin[0] = 's';
    // The record is stored despite the error code, as the read below shows by bringing the PIN
    // back, again with a code that is not 0.
    EXPECT_EQ(QKWriteCachedPin(&stranger, 0), ERROR_INVALID_FUNCTION);
    stranger.szDevPin[0] = '\0';
    EXPECT_EQ(QKReadCachedPin(&stranger, 0), QK_ERR_NOT_CACHED);
    EXPECT_STREQ(stranger.szDevPin, "s");
}

TEST_F(PinCache, ASerialInLowerCaseNamesTheSameRecordAndOtherTextNone)
{
    logIn();
    const std::string serial = toHex(card().profile.serial);
    std::string lower = serial;
    std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // A serial made of digits alone has no lower case, and the test would then pass without
    // showing anything.
    ASSERT_NE(lower, serial) << "the serial has no letter";

    CachedPinRecord record{};
    // The copy adds no zero at the end, so it relies on the record having been cleared.
    lower.copy(record.szDevSerial, lower.size());
    std::strcpy(record.szDevPin, "lower");
    EXPECT_EQ(QKWriteCachedPin(&record, 0), 0U);
    EXPECT_EQ(cachedPinOf(*this), Text(0, "lower"));
    CachedPinRecord read{};
    lower.copy(read.szDevSerial, lower.size());
    EXPECT_EQ(QKReadCachedPin(&read, 0), 0U);
    EXPECT_STREQ(read.szDevPin, "lower");
    // The read gives the serial back in upper case, although the caller asked for it in lower
    // case.
    EXPECT_EQ(read.szDevSerial, serial);

    EXPECT_EQ(QKClearPin(readerName()), 0U);
    EXPECT_TRUE(isWiped());
    // The PIN from the read above is cleared, so that an empty field afterwards means that nothing
    // was delivered.
    read.szDevPin[0] = '\0';
    EXPECT_EQ(QKReadCachedPin(&read, 0), QK_ERR_NOT_CACHED);
    EXPECT_STREQ(read.szDevPin, "");
    // Where names of sections are case-sensitive, a record under the lower-case name would be a
    // second one that QKClearPin does not reach.
    EXPECT_FALSE(SharedSection::open("MorvekCached" + lower)) << "stored where no wipe looks";

    // Nothing names a token but its 16 digits.
    for (const std::string& text :
         {serial.substr(1), serial + "0", serial.substr(1) + "G", "+" + serial.substr(1),
          " " + serial.substr(1), serial.substr(1) + "\\"}) {
        SCOPED_TRACE(text);
        CachedPinRecord other{};
        text.copy(other.szDevSerial, text.size());
        std::strcpy(other.szDevPin, "other");
        EXPECT_EQ(QKWriteCachedPin(&other, 0), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(QKReadCachedPin(&other, 0), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(SharedSection::open("MorvekCached" + text)) << "stored where no wipe looks";
    }
    // None of the refused writes may have reached the real token's record, which was wiped before
    // the loop.
    EXPECT_EQ(cachedPinOf(*this), kNoCachedPin);
}

}  // namespace
}  // namespace qk::test
