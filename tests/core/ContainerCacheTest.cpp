// The image of a token's containers that processes share, seen through QKListContainers.
#include "platform/SharedSection.h"
#include "support/Process.h"
#include "support/scripted/WireTest.h"

#include <algorithm>

#ifdef _WIN32
#include "support/win32/Sections.h"
#endif

namespace qk::test {
namespace {

using platform::SharedSection;

constexpr std::size_t kImageSize = 49936;
constexpr std::size_t kSerialOffset = 49928;
constexpr std::size_t kSlotOffset = 40;
constexpr std::size_t kSlotSize = 6236;

const Exchange kSelectDF{"00A4 0000 02 6F04"};
const Exchange kSelectDirectory{"00A4 0200 02 7F02"};

Bytes record(const std::string& name, DWORD nameLength)
{
    return join({pattern(20, 1), littleEndian(nameLength), bytesOf(name)});
}

Bytes directory(DWORD usedSlots, DWORD lastSlot, const std::map<int, DWORD>& recordLengths)
{
    Bytes content = join({littleEndian(usedSlots), littleEndian(lastSlot), Bytes(32)});
    for (const auto& [slot, length] : recordLengths)
        std::copy_n(littleEndian(length).begin(), 4, content.begin() + 8 + 4 * slot);
    return content;
}

Exchange reads(const Bytes& content)
{
    return {"00B0 0000" + toHex(Bytes{static_cast<BYTE>(content.size())}), toHex(content) + "9000"};
}

/// Reading a card whose slot 0 holds this record.
Exchanges cardWith(const Bytes& content)
{
    return {kSelectDF,
            kSelectDirectory,
            reads(directory(1, 0, {{0, lengthOf(content)}})),
            {"00A4 0200 02 7F20"},
            reads(content)};
}

Exchanges cardWith(const std::string& name)
{
    return cardWith(record(name, lengthOf(name)));
}

const Exchanges kFromCache{kSelectDF};

/// The names, each with a comma behind it, at the cost of exactly these exchanges.
std::string listing(HANDLE card, const Exchanges& exchanges)
{
    expect(exchanges);
    std::string names(521, '\0');
    DWORD size = lengthOf(names);
    DWORD count = 0;
    EXPECT_EQ(QKListContainers(card, names.data(), &size, &count), 0U);
    const bool asScripted = script().faults.empty() && script().exchanges.empty();
    verifyExchanges();

    names.resize(size == 0 ? 0 : size - 1);
    std::replace(names.begin(), names.end(), '\0', ',');
    return asScripted ? names : "off the script";
}

/// Connects to the token with that serial, and lists it from the cache, or from a card with the name it is
/// told, or sees it removed.
const Role kPeer{"peer", [](const Arguments& serial) {
                     script().serial = fromHex(serial.at(0));
                     HANDLE card = connectTo(kReader);
                     for (std::string order = hearParent(); !order.empty(); order = hearParent()) {
                         if (order == "remove")
                             tellParent(std::to_string(removeToken(kReader)));
                         else
                             tellParent(listing(card, order == "cached" ? kFromCache : cardWith(order)));
                     }
                     return 0;
                 }};

std::string ask(ChildProcess& peer, const std::string& order)
{
    peer.tell(order);
    return peer.hear();
}

class ContainerCache : public WireTest {
protected:
    /// The image as any other program finds it.
    std::span<BYTE> image()
    {
        section_ = SharedSection::open("con_info_" + toHex(script().serial));
        const std::span<BYTE> view = section_->map(SharedSection::Access::write);
        if (view.empty())
            throw std::runtime_error{"the token has no section"};
        return view.first(kImageSize);
    }

private:
    std::optional<SharedSection> section_;
};

TEST_F(ContainerCache, TheImageMirrorsTheCardsFiles)
{
    const std::string longest(64, 'n');
    const Bytes first = record("abcX", 3);
    const Bytes second = record(longest + 'X', 64);
    EXPECT_EQ(listing(card, {kSelectDF,
                             kSelectDirectory,
                             reads(directory(0x42, 0xFFFFFFFF, {{1, 28}, {6, 89}})),
                             {"00A4 0200 02 7F21"},
                             reads(first),
                             {"00A4 0200 02 7F26"},
                             reads(second)}),
              "abc," + longest + ',');

    Bytes expected = directory(0x42, 6, {{1, 28}, {6, 89}});
    expected.resize(kImageSize);
    std::copy(first.begin(), first.end() - 1, &expected[kSlotOffset + kSlotSize]);
    std::copy(second.begin(), second.end() - 1, &expected[kSlotOffset + 6 * kSlotSize]);
    std::copy_n(script().serial.begin(), 8, &expected[kSerialOffset]);
    EXPECT_TRUE(std::ranges::equal(image(), expected));

    check({CALL(QKGetContainerNum, gives(2)), kFromCache});
}

TEST_F(ContainerCache, ADamagedCardIsReportedAndNotCached)
{
    const auto withLength = [](DWORD length) {
        return Exchanges{kSelectDF, kSelectDirectory, reads(directory(1, 0, {{0, length}}))};
    };
    Exchanges shortRecord = cardWith("abcd");
    shortRecord.back() = shortRecord.back().claiming(27);

    const Call count = CALL(QKGetContainerNum, untouched());
    check({
        {count, withLength(0), QK_ERR_DATA_CORRUPT},
        {count, withLength(90), QK_ERR_DATA_CORRUPT},
        {count, withLength(0x10018), QK_ERR_DATA_CORRUPT},
        {count, cardWith(record("a", 0)), QK_ERR_DATA_CORRUPT},
        {count, cardWith(record(std::string(65, 'n'), 65)), QK_ERR_DATA_CORRUPT},
        {count, cardWith(record("a", 0xFFFFFFFF)), QK_ERR_DATA_CORRUPT},
        {count, cardWith(record({"\0a", 2}, 2)), QK_ERR_DATA_CORRUPT},
        {count, shortRecord, QK_ERR_READ_FILE},
        {count, {kSelectDF, kSelectDirectory, reads(Bytes(40)).claiming(39)}, QK_ERR_READ_FILE},
        {count, {kSelectDF, {"00A4 0200 02 7F02", "6A82"}}, QK_ERR_FILE_NOT_FOUND},
    });
    EXPECT_EQ(listing(card, cardWith("sound")), "sound,");
}

TEST_F(ContainerCache, ADamagedOrForeignImageIsReplacedFromTheCard)
{
    const std::pair<std::size_t, Bytes> damages[] = {
        {8, littleEndian(90)},
        {kSlotOffset + 20, littleEndian(65)},
        {kSlotOffset + 7 * kSlotSize + 20, littleEndian(0xFFFFFFFF)},
        {kSerialOffset + 7, {0}},
        {0, Bytes(kImageSize)},
        {kSlotOffset + 28, Bytes(kSlotSize - 28, 'X')},  // over the name's terminator, which no length shows
    };
    ASSERT_EQ(listing(card, cardWith("card")), "card,");
    for (const auto& [offset, bytes] : damages) {
        SCOPED_TRACE(offset);
        std::ranges::copy(bytes, &image()[offset]);
        EXPECT_EQ(listing(card, cardWith("card")), "card,");
        EXPECT_EQ(listing(card, kFromCache), "card,");
    }
}

TEST_F(ContainerCache, ATokenWithoutASerialIsAlwaysRead)
{
    script().serial = Bytes(8);
    HANDLE nameless = connectTo(kOtherReader);
    EXPECT_EQ(listing(nameless, cardWith("first")), "first,");
    EXPECT_EQ(listing(nameless, cardWith("second")), "second,");
    EXPECT_EQ(QKDisconnectDev(nameless), 0U);
}

TEST_F(ContainerCache, AConnectionToNoReaderLeavesTheImageAlone)
{
    script().serial = join({littleEndian(processId()), fromHex("0000AA55")});
    expect({{"00A4 0000 02 3F00"}});
    HANDLE unnamed = nullptr;
    ASSERT_EQ(QKConnectDev("", &unnamed), ERROR_INVALID_FUNCTION);

    expect(cardWith("first"));
    DWORD size = 0;
    DWORD count = 0;
    EXPECT_EQ(QKListContainers(unnamed, nullptr, &size, &count), ERROR_INVALID_PARAMETER);
    verifyExchanges();
    EXPECT_FALSE(SharedSection::open("con_info_" + toHex(script().serial)));
    EXPECT_EQ(QKDisconnectDev(unnamed), 0U);
}

TEST_F(ContainerCache, ARemovalEmptiesTheImageWhenTheNameFitted)
{
    ASSERT_EQ(listing(card, cardWith("first")), "first,");
    EXPECT_EQ(removeToken(kReader, 4), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(removeToken(kOtherReader), 0U);
    EXPECT_EQ(removeToken("Scripted"), 0U);
    EXPECT_EQ(listing(card, kFromCache), "first,");

    const Bytes before = join({image()});
    EXPECT_EQ(removeToken(kReader), 0U);
    EXPECT_TRUE(std::ranges::equal(image(), Bytes(kImageSize)));

    // Whatever stands there later, this process has to read the card again.
    std::ranges::copy(before, image().begin());
    EXPECT_EQ(listing(card, cardWith("second")), "second,");
}

TEST_F(ContainerCache, ASectionThatTheLibraryCannotTrustLeavesItToTheCard)
{
#ifndef _WIN32
    GTEST_SKIP() << "on Linux a section of another size or owner is not found at all";
#else
    const struct {
        const char* maker;
        DWORD size;
        const char* descriptor;
    } makers[] = {
        {"too small", 4096, ""},
        {"labelled low", SharedSection::kSize, "S:(ML;;NW;;;LW)"},
        {"owned by the administrators", SharedSection::kSize, "O:BA"},
    };
    for (const auto& [maker, size, descriptor] : makers) {
        SCOPED_TRACE(maker);
        const OwnHandle first = sectionMadeFirst("con_info_" + toHex(script().serial), size, descriptor);
        ASSERT_TRUE(first);
        EXPECT_EQ(listing(card, cardWith("first")), "first,");
        EXPECT_EQ(listing(card, cardWith("second")), "second,");

        const BYTE* content = static_cast<BYTE*>(MapViewOfFile(first.get(), FILE_MAP_READ, 0, 0, size));
        ASSERT_TRUE(content);
        EXPECT_TRUE(std::all_of(content, content + size, [](BYTE b) { return b == 0; })) << "written to";
        UnmapViewOfFile(content);
        script().serial.back() ^= 0x80;
        ASSERT_EQ(QKDisconnectDev(card), 0U);
        card = connectTo(kReader);
    }
#endif
}

TEST_F(ContainerCache, ProcessesShareTheImageOnceEachHasReadTheCard)
{
    ChildProcess peer{kPeer, {toHex(script().serial)}};
    EXPECT_EQ(listing(card, cardWith("first")), "first,");
    EXPECT_EQ(ask(peer, "second"), "second,");
    EXPECT_EQ(listing(card, kFromCache), "second,");

    EXPECT_EQ(ask(peer, "remove"), "0");
    EXPECT_EQ(listing(card, cardWith("third")), "third,");
}

TEST_F(ContainerCache, TheImageGoesWithTheProcessThatMadeIt)
{
    ChildProcess peer{kPeer, {toHex(script().serial)}};
    EXPECT_EQ(ask(peer, "first"), "first,");
    EXPECT_EQ(listing(card, cardWith("second")), "second,");
    EXPECT_EQ(ask(peer, "cached"), "second,");

    peer.kill();
    EXPECT_EQ(listing(card, cardWith("third")), "third,");
    EXPECT_EQ(listing(card, kFromCache), "third,");
}

}  // namespace
}  // namespace qk::test
