// User data files, their rights table and the read cache.
#include "support/FormattedToken.h"
#include "support/Process.h"

namespace qk::test {
namespace {

using testing::Contains;
using testing::StartsWith;

using Data = std::pair<DWORD, Bytes>;

Data readFile(const Token& token, DWORD index, DWORD offset, DWORD length)
{
    Bytes data(length);
    // length goes in as the size of the buffer and comes back as the number of bytes read. After a
    // failure no bytes are returned, so a comparison with Data covers both code and content.
    const DWORD result = QKReadFile(token.hCard(), index, offset, data.data(), &length);
    data.resize(result == 0 ? length : 0);
    return {result, data};
}

/// Whether reading the front of a file costs no exchange.
bool isServedFromCache(Token& token, DWORD index, DWORD length = 156)
{
    // Recording starts right before the read, so that the exchanges counted are those of this
    // read. The default length of 156 is the smallest that the cache serves.
    token.recordApdus();
    EXPECT_EQ(readFile(token, index, 0, length).first, 0U);
    return token.apdus().empty();
}

class Files : public FormattedToken {
protected:
    DWORD create(DWORD index, DWORD size = 10, DWORD deleteRight = MN_NEEDNT_PIN)
    {
        // The members are index, delete right, read right, write right and size. Reading and
        // writing need no PIN, so a test can do both without logging in.
        return QKCreateFile(hCard(), {index, deleteRight, MN_NEEDNT_PIN, MN_NEEDNT_PIN, size, {}});
    }

    DWORD write(DWORD index, DWORD offset, const Bytes& data)
    {
        return QKWriteFile(hCard(), index, offset, data.data(), lengthOf(data));
    }

    Data read(DWORD index, DWORD offset, DWORD length) { return readFile(*this, index, offset, length); }

    /// A file whose rights record, in the first free place, says that everyone may read it.
    void plantReadable(WORD ef, const Bytes& content)
    {
        plant(0x6F11, ef, content);
        alter([&](sim::Card& card) {
            Bytes& table = card.file(kMF, 0x6F13)->content;
            auto place = table.begin();
            // The table has 50 places of six bytes, and six times FF marks a free one.
            while (!std::all_of(place, place + 6, [](BYTE b) { return b == 0xFF; }))
                place += 6;
            // The file's number, high byte first, then the delete, read and write rights, 0
            // meaning no PIN, and a closing FF.
            std::ranges::copy(Bytes{static_cast<BYTE>(ef >> 8), static_cast<BYTE>(ef), 0, 0, 0, 0xFF}, place);
        });
    }

    /// Expects these records at the front of the rights table, and only free ones behind them.
    void expectRights(std::string_view records)
    {
        Bytes table = fromHex(records);
        table.resize(300, 0xFF);
        EXPECT_EQ(toHex(contentOf(kMF, 0x6F13)), toHex(table));
    }
};

TEST_F(Files, LiveWhereTheirIndexPutsThem)
{
    // In the first two rows the index is itself the file's number in 0x6F11. The others lie in
    // 0x6F12 under index - 0x3F00: 0x7F02 gives 0x4002 and 0xFFFF gives 0xC0FF.
    const struct {
        DWORD index;
        WORD df, ef;
    } cases[] = {{0x1234, 0x6F11, 0x1234}, {0x3EFF, 0x6F11, 0x3EFF}, {0x3F05, 0x6F12, 0x0005},
                 {0x6F13, 0x6F12, 0x3013}, {0x7F02, 0x6F12, 0x4002}, {0xFFFF, 0x6F12, 0xC0FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(create(c.index, 3), 0U);
        EXPECT_EQ(write(c.index, 1, {7, 8}), 0U);
        // The write starts at offset 1, so byte 0 keeps its zero.
        EXPECT_EQ(contentOf(c.df, c.ef), (Bytes{0, 7, 8}));
        EXPECT_EQ(read(c.index, 2, 1), Data(0, {8}));
        EXPECT_EQ(ask(QKGetFileSize, hCard(), c.index), Number(0, 3));
        EXPECT_EQ(ask(QKHasFileExist, hCard(), c.index), Number(0, 1));

        EXPECT_EQ(QKDeleteFile(hCard(), c.index), 0U);
        EXPECT_EQ(ask(QKHasFileExist, hCard(), c.index), Number(0, 0));
    }
    expectRights("");
}

TEST_F(Files, BadArgumentsNeverReachTheCard)
{
    recordApdus();
    // Each row has one bad value: an index over 16 bits, a right above 2, or a size of 32766, one
    // more than allowed. The right 0x100 would pass for 0 if it were cut to a byte before the
    // check.
    const FileInfo bad[] = {{0x10001, 0, 0, 0, 10, {}},
                            {1, 3, 0, 0, 10, {}},
                            {1, 0, 3, 0, 10, {}},
                            {1, 0, 0, 0x100, 10, {}},
                            {1, 0, 0, 0, 32766, {}}};
    for (const FileInfo& info : bad)
        EXPECT_EQ(QKCreateFile(hCard(), info), ERROR_INVALID_PARAMETER) << &info - bad;

    const DWORD results[] = {write(0x10001, 0, {1}),
                             read(0x10001, 0, 1).first,
                             read(1, 0, 0).first,
                             QKDeleteFile(hCard(), 0x10001),
                             ask(QKGetFileSize, hCard(), 0x10001).first,
                             ask(QKHasFileExist, hCard(), 0x10001).first,
                             ask(QKGetFileRight, hCard(), 0x10001, QK_READ_RIGHT).first,
                             ask(QKGetFileRight, hCard(), 1, 4).first};
    EXPECT_THAT(results, testing::Each(ERROR_INVALID_PARAMETER));
    EXPECT_THAT(apdus(), testing::IsEmpty());
}

TEST_F(Files, ARangeMustLieWithinTheFile)
{
    ASSERT_EQ(create(1, 10), 0U);
    EXPECT_EQ(write(1, 5, pattern(5, 1)), 0U);
    // A range that starts at the end, one that ends a byte past it, and one whose sum wraps:
    // 0xFFFFFFFF + 2 is 1 in 32 bits, so comparing the sum alone would let it through.
    for (const auto& [offset, length] : {std::pair<DWORD, DWORD>{10, 1}, {5, 6}, {0xFFFFFFFF, 2}}) {
        EXPECT_EQ(write(1, offset, Bytes(length)), ERROR_INVALID_PARAMETER) << offset;
        EXPECT_EQ(read(1, offset, length).first, ERROR_INVALID_PARAMETER) << offset;
    }
    EXPECT_EQ(read(1, 0, 10), Data(0, join({Bytes(5), pattern(5, 1)})));

    DWORD length = 10;
    EXPECT_EQ(QKReadFile(hCard(), 1, 0, nullptr, &length), 0U);
    EXPECT_EQ(length, 10U);
}

TEST_F(Files, CarryTheirThreeRights)
{
    // Three different rights show their order in the record: 00 for deleting without a PIN, 02 for
    // reading with the user's and 01 for writing with the officer's. 32765 is the largest size
    // accepted.
    ASSERT_EQ(QKCreateFile(hCard(), {0x1234, MN_NEEDNT_PIN, MN_USER_PIN, MN_SO_PIN, 32765, {}}), 0U);
    EXPECT_EQ(card().file(0x6F11, 0x1234)->access, 0x1F3F);
    expectRights("1234 00 02 01 FF");
    EXPECT_EQ(ask(QKGetFileRight, hCard(), 0x1234, QK_DELETE_RIGHT), Number(0, MN_NEEDNT_PIN));
    EXPECT_EQ(ask(QKGetFileRight, hCard(), 0x1234, QK_READ_RIGHT), Number(0, MN_USER_PIN));
    EXPECT_EQ(ask(QKGetFileRight, hCard(), 0x1234, QK_WRITE_RIGHT), Number(0, MN_SO_PIN));
    EXPECT_EQ(ask(QKGetFileRight, hCard(), 0x1235, QK_READ_RIGHT), Number(QK_ERR_FILE_NOT_FOUND, 0));

    EXPECT_EQ(read(0x1234, 0, 1).first, QK_ERR_READ_FILE);
    EXPECT_EQ(write(0x1234, 0, {1}), QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(create(0x1234), QK_ERR_FILE_EXISTS);
    // The refused second creation must not overwrite the rights of the first.
    expectRights("1234 00 02 01 FF");
}

TEST_F(Files, DeletingNeedsThePinOfTheDeleteRight)
{
    ASSERT_EQ(create(1, 10, MN_USER_PIN), 0U);
    ASSERT_EQ(create(2, 10, MN_USER_PIN), 0U);
    ASSERT_EQ(create(3, 10, MN_SO_PIN), 0U);
    EXPECT_EQ(QKDeleteFile(hCard(), 1), QK_ERR_DELETE_RIGHT);
    EXPECT_EQ(QKDeleteFile(hCard(), 3), QK_ERR_DELETE_RIGHT);

    logIn();
    EXPECT_EQ(QKDeleteFile(hCard(), 1), 0U);
    EXPECT_EQ(QKDeleteFile(hCard(), 3), QK_ERR_DELETE_RIGHT);

    logInAsOfficer();
    // The exchange after the table's last chunk is lost, so the PIN state stays unknown and the
    // deletion is refused. The repeated call shows that the officer's PIN otherwise suffices for a
    // file with the user's right.
    loseExchangeAfter("00B0 0100");
    EXPECT_EQ(QKDeleteFile(hCard(), 2), QK_ERR_DELETE_RIGHT) << "an unknown state allows nothing";
    EXPECT_EQ(QKDeleteFile(hCard(), 2), 0U);
    EXPECT_EQ(QKDeleteFile(hCard(), 3), 0U);
}

TEST_F(Files, AFreeRecordIsNotThatOfIndexFFFF)
{
    ASSERT_EQ(create(1), 0U);
    ASSERT_EQ(create(0xFFFF, 10, MN_SO_PIN), 0U);
    ASSERT_EQ(QKDeleteFile(hCard(), 1), 0U);
    // The free record in front begins with FFFF too. A search that compared the number alone would
    // stop there and miss the officer's right in the second record.
    expectRights("FFFFFFFFFFFF FFFF010000FF");
    EXPECT_EQ(QKDeleteFile(hCard(), 0xFFFF), QK_ERR_DELETE_RIGHT);
}

TEST_F(Files, ALeftOverRecordIsOverwritten)
{
    ASSERT_EQ(create(1), 0U);
    // The file is already gone when the loss happens, so the call succeeds and just the record
    // stays. A new file with this index has to take the record over, or it would inherit the old
    // delete right.
    loseExchangeAfter("00E4 0200 02 0001");
    EXPECT_EQ(QKDeleteFile(hCard(), 1), 0U);
    expectRights("0001 00 00 00 FF");

    EXPECT_EQ(create(1, 10, MN_SO_PIN), 0U);
    expectRights("0001 01 00 00 FF");
}

TEST_F(Files, WithoutItsRecordAFileStaysOnlyWhenTheTableIsFull)
{
    // The loss comes before the record is placed, so the new file is taken away again.
    loseExchangeAfter("00B0 0100");
    EXPECT_EQ(create(0x3F01), sim::kErrLost);
    EXPECT_FALSE(has(0x6F12, 1));

    // This fills 49 of the 50 places: file 50 gets the last one and file 51 none. File 51 stays on
    // the card all the same, but without a record QKDeleteFile does not find it.
    overwrite(kMF, 0x6F13, 0, Bytes(49 * 6, 0x11));
    EXPECT_EQ(create(50), 0U);
    EXPECT_EQ(create(51), QK_ERR_RIGHTS_TABLE_FULL);
    EXPECT_EQ(QKDeleteFile(hCard(), 51), QK_ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(has(0x6F11, 51));
}

using ReadCache = Files;

TEST_F(ReadCache, ServesOnlyRequestsAbove155Bytes)
{
    plant(0x6F11, 1, pattern(155));
    EXPECT_EQ(read(1, 0, 155), Data(0, pattern(155)));
    EXPECT_FALSE(isServedFromCache(*this, 1, 155));

    // Even a small request brings the whole of a larger file in.
    const Bytes content = pattern(1000);
    plantReadable(2, content);
    // The request is for the last 16 bytes, yet all 1000 are fetched and kept. The reads below are
    // answered without the card: 844 + 156 = 1000 is just inside the file, 845 + 156 just outside.
    EXPECT_EQ(read(2, 984, 16), Data(0, {content.begin() + 984, content.end()}));
    recordApdus();
    EXPECT_EQ(read(2, 844, 156), Data(0, {content.begin() + 844, content.end()}));
    EXPECT_EQ(read(2, 845, 156).first, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(read(2, 0xFFFFFFFF, 156).first, ERROR_INVALID_PARAMETER);
    EXPECT_THAT(apdus(), testing::IsEmpty());
    // A request for 155 bytes goes to the card although the file is cached.
    EXPECT_FALSE(isServedFromCache(*this, 2, 155));
}

TEST_F(ReadCache, KeepsTokensApart)
{
    // The second token holds a file with the same index and size, but with zeros. An entry found
    // by its index alone would deliver the bytes of the wrong token.
    Token other{{}, 1};
    other.format();
    ASSERT_EQ(QKCreateFile(other.hCard(), {1, 0, 0, 0, 200, {}}), 0U);
    plant(0x6F11, 1, pattern(200));

    EXPECT_EQ(read(1, 0, 200), Data(0, pattern(200)));
    EXPECT_EQ(readFile(other, 1, 0, 200), Data(0, Bytes(200)));
}

TEST_F(ReadCache, AWriteLeavesNoOldCopyBehind)
{
    ASSERT_EQ(create(1, 200), 0U);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read(1, 0, 16).first, 0U);
    EXPECT_EQ(write(1, 0, pattern(200)), 0U);
    EXPECT_EQ(read(1, 0, 200), Data(0, pattern(200)));

    // This goes straight onto the card, past the library, so the cached copy stays in use.
    overwrite(0x6F11, 1, 0, Bytes(200));
    EXPECT_EQ(read(1, 0, 200), Data(0, pattern(200))) << "what others write is not seen";
}

TEST_F(ReadCache, KeepsNothingThatAWriteOverlapped)
{
    ASSERT_EQ(create(1, 1000), 0U);
    bool isDue = true;
    simulator().beforeExchange([&](sim::View apdu) {
        // Before the last chunk of the whole file: the front has come from the card already.
        if (isDue && toHex(apdu).starts_with("00B00380")) {
            isDue = false;
            EXPECT_EQ(write(1, 0, pattern(200)), 0U);
        }
    });
    // This read delivers the zeros that it fetched before the write. If they were kept, the next
    // read would get them instead of the new content.
    EXPECT_EQ(read(1, 0, 200), Data(0, Bytes(200)));
    EXPECT_FALSE(isDue);
    simulator().leaveExchangesAlone();
    EXPECT_EQ(read(1, 0, 200), Data(0, pattern(200)));
}

TEST_F(ReadCache, ForgetsAFileThatIsDeletedCreatedErasedOrFormatted)
{
    const auto cacheFile = [&] {
        ASSERT_EQ(write(1, 0, pattern(200)), 0U);
        ASSERT_EQ(read(1, 0, 200).first, 0U);
    };
    ASSERT_EQ(create(1, 200), 0U);
    cacheFile();
    EXPECT_EQ(QKDeleteFile(hCard(), 1), 0U);
    EXPECT_EQ(read(1, 0, 200).first, QK_ERR_FILE_NOT_FOUND);

    ASSERT_EQ(create(1, 200), 0U);
    cacheFile();
    // The file vanishes without the library's knowledge, so it is the creation that has to drop
    // the cached copy.
    uproot(0x6F11, 1);
    EXPECT_EQ(create(1, 200), 0U);
    EXPECT_EQ(read(1, 0, 200), Data(0, Bytes(200)));

    reader().restore({.profile = card().profile});
    format();
    EXPECT_EQ(read(1, 0, 200).first, QK_ERR_FILE_NOT_FOUND);

    ASSERT_EQ(create(1, 200), 0U);
    cacheFile();
    logInAsOfficer();
    EXPECT_EQ(QKErase(hCard()), 0U);
    EXPECT_EQ(read(1, 0, 200).first, QK_ERR_DF_NOT_FOUND);
}

TEST_F(ReadCache, AShortReadIsNeitherCachedNorDelivered)
{
    // The two sizes lie on either side of the limit of 155, so both ways of reading are tried. The
    // file claims one byte more than it holds, 199 instead of 200.
    for (const WORD size : {100, 200}) {
        plant(0x6F11, size, pattern(size - 1));
        alter([&](sim::Card& card) { card.file(0x6F11, size)->size = size; });
        EXPECT_EQ(read(size, 0, size).first, QK_ERR_READ_FILE);
    }
    // The new content has to come from the card, which shows that nothing was kept of the short
    // read.
    alter([](sim::Card& card) { card.file(0x6F11, 200)->content = Bytes(200, 7); });
    EXPECT_EQ(read(200, 0, 200), Data(0, Bytes(200, 7)));
}

TEST_F(ReadCache, OfAFileAbove32768BytesOnlyTheRangeIsRead)
{
    const Bytes content = pattern(32769);
    plant(0x6F11, 1, content);
    recordApdus();
    // 32569 + 200 = 32769, the end of the file. The 200 bytes take two reads, so a count of 2
    // shows that the rest of the file was not fetched.
    EXPECT_EQ(read(1, 32569, 200), Data(0, {content.end() - 200, content.end()}));
    EXPECT_THAT(apdus(), Contains(StartsWith("00B0")).Times(2));
    EXPECT_FALSE(isServedFromCache(*this, 1));
}

/// A file behind the user PIN, filled behind the library's back.
class ProtectedFile : public Files {
protected:
    void createProtected(DWORD index, const Bytes& content, DWORD right = MN_USER_PIN)
    {
        // The delete right is free, so that a caller without a PIN can replace the file. The given
        // right applies to both reading and writing.
        ASSERT_EQ(QKCreateFile(hCard(), {index, MN_NEEDNT_PIN, right, right, lengthOf(content), {}}), 0U);
        overwrite(0x6F11, static_cast<WORD>(index), 0, content);
    }

    /// Expects the read to be refused, with nothing written to the buffer or the length.
    void expectRefused(DWORD index, DWORD size)
    {
        // The filling makes even a partial delivery visible.
        Bytes data(size, 0xEE);
        DWORD length = size;
        EXPECT_EQ(QKReadFile(hCard(), index, 0, data.data(), &length), QK_ERR_READ_FILE);
        EXPECT_EQ(data, Bytes(size, 0xEE));
        EXPECT_EQ(length, size);
    }
};

TEST_F(ProtectedFile, IsNotDeliveredFromTheCacheWithoutThePin)
{
    const Bytes content = pattern(1000);
    createProtected(1, content);
    logIn();
    ASSERT_EQ(read(1, 0, 1000), Data(0, content));

    logOut();
    expectRefused(1, 1000);
    disconnect();
    connect();
    expectRefused(1, 1000);
}

TEST_F(ProtectedFile, IsDeliveredFromTheCacheAfterTheCardShowsThePinAndReadsOneByte)
{
    for (const DWORD size : {200, 20000}) {
        SCOPED_TRACE(size);
        const Bytes content = pattern(size);
        createProtected(size, content);
        logIn();
        ASSERT_EQ(read(size, 0, size), Data(0, content));

        logOut();
        logIn();
        recordApdus();
        EXPECT_EQ(read(size, size - 156, 156), Data(0, {content.end() - 156, content.end()}));
        const std::string ef = toHex(Bytes{static_cast<BYTE>(size >> 8), static_cast<BYTE>(size)});
        // Four short exchanges stand in for the transfer: the question for the PIN state, two
        // selections and the read of one byte, by which the card itself grants the access. The 156
        // bytes come from the cache.
        EXPECT_THAT(apdus(),
                    testing::ElementsAre("80CA000302", "00A40000026F11", "00A4020002" + ef, "00B0000001"));
        logOut();
    }
}

/// Puts a file that everyone may read in the place of file 1, as any caller without a PIN may.
const Role kFileReplacer{"file-replacer", [](const Arguments&) {
                             Token token = Token::present();
                             const DWORD deleted = QKDeleteFile(token.hCard(), 1);
                             const DWORD created = QKCreateFile(
                                 token.hCard(), {1, MN_NEEDNT_PIN, MN_NEEDNT_PIN, MN_NEEDNT_PIN, 1000, {}});
                             tellParent(std::to_string(deleted) + " " + std::to_string(created));
                             return 0;
                         }};

TEST_F(ProtectedFile, ThatIsReplacedByAFreeOneIsReadFromTheCard)
{
    // These calls bypass the file functions, so the rights record still asks for the user PIN
    // while the card lets everyone read the new file.
    const auto inThisProcess = [&] {
        ASSERT_EQ(ZOR_SelDF(hDev(), 0x6F11, nullptr, 0), 0U);
        ASSERT_EQ(ZOR_DelEF(hDev(), 1), 0U);
        ASSERT_EQ(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x0F0F, 1000), 0U);
    };
    const auto inAnotherProcess = [] { EXPECT_EQ(ChildProcess(kFileReplacer).hear(), "0 0"); };
    // READ BINARY has its offset in P1 and P2. The last chunk is the one where offset and length
    // add up to 1000, such as 896 + 104.
    const auto readsTheLastChunk = [](sim::View apdu) {
        return apdu.size() == 5 && apdu[1] == 0xB0 && (apdu[2] << 8 | apdu[3]) + apdu[4] == 1000;
    };
    const struct {
        const char* how;
        std::function<void()> replace;
        bool whileItIsCached;
    } ways[] = {
        {"with the card's commands in this process", inThisProcess, false},
        {"with the file functions in another process", inAnotherProcess, false},
        {"in another process, just as the file is read to be cached", inAnotherProcess, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        createProtected(1, pattern(1000));
        logIn();
        bool isDue = way.whileItIsCached;
        simulator().afterExchange([&](sim::View apdu) {
            if (isDue && readsTheLastChunk(apdu)) {
                isDue = false;
                way.replace();
            }
        });
        ASSERT_EQ(read(1, 0, 1000), Data(0, pattern(1000)));
        simulator().leaveExchangesAlone();
        EXPECT_FALSE(isDue);
        logOut();

        if (!way.whileItIsCached)
            way.replace();
        // The new file holds zeros. The old pattern would be protected content delivered without
        // its PIN here, and a stale copy after the log-in below.
        EXPECT_EQ(read(1, 0, 1000), Data(0, Bytes(1000)));
        logIn();
        EXPECT_EQ(read(1, 0, 1000), Data(0, Bytes(1000)));
        logOut();
        ASSERT_EQ(QKDeleteFile(hCard(), 1), 0U);
    }
}

/// The owner of file 1: with the user PIN, puts a file behind that PIN in its place, and a secret into it.
const Role kFileProtector{
    "file-protector", [](const Arguments&) {
        Token token = Token::present();
        token.logIn();
        const DWORD deleted = QKDeleteFile(token.hCard(), 1);
        const DWORD created =
            QKCreateFile(token.hCard(), {1, MN_USER_PIN, MN_USER_PIN, MN_USER_PIN, 1000, {}});
        const Bytes secret = pattern(1000, 0x5E);
        const DWORD written = QKWriteFile(token.hCard(), 1, 0, secret.data(), 1000);
        tellParent(std::to_string(deleted) + " " + std::to_string(created) + " " + std::to_string(written));
        return 0;
    }};

TEST_F(ProtectedFile, ThatTakesAFreeOnesPlaceWhileItIsCachedIsNotKeptFree)
{
    ASSERT_EQ(create(1, 1000), 0U);
    ASSERT_EQ(write(1, 0, pattern(1000)), 0U);
    // Between the rights table's last chunk and the file's content.
    bool isDue = true;
    simulator().afterExchange([&](sim::View apdu) {
        // Offset 0x100 and length 0x2C, 256 + 44 = 300, are the end of the rights table. The
        // rights just read are those of the free file, while the content read next is the secret.
        if (isDue && toHex(apdu) == "00B001002C") {
            isDue = false;
            EXPECT_EQ(ChildProcess(kFileProtector).hear(), "0 0 0");
        }
    });
    // The card grants the read, since it shows the owner's PIN.
    EXPECT_EQ(read(1, 0, 1000), Data(0, pattern(1000, 0x5E)));
    simulator().leaveExchangesAlone();
    EXPECT_FALSE(isDue);

    logOut();
    // If the secret had been kept together with the rights read before it, it would be delivered
    // here without the PIN.
    expectRefused(1, 1000);
    disconnect();
    connect();
    expectRefused(1, 1000);
}

TEST_F(ProtectedFile, BehindTheSoPinIsNotDeliveredFromTheCacheToTheUser)
{
    createProtected(1, pattern(1000), MN_SO_PIN);
    logInAsOfficer();
    ASSERT_EQ(read(1, 0, 1000), Data(0, pattern(1000)));
    logOut();

    logIn();
    ASSERT_EQ(ZOR_SelDF(hDev(), 0x6F11, nullptr, 0), 0U);
    ASSERT_EQ(ZOR_DelEF(hDev(), 1), 0U);
    ASSERT_EQ(ZOR_CreateEF(hDev(), 1, QK_EFTYPE_BINARY, 0x0F0F, 1000), 0U);
    // The new file is free, so the card would grant the user the read of one byte. What has to
    // hold the officer's copy back is that the user's PIN is not the one that its read right asks
    // for.
    EXPECT_EQ(read(1, 0, 1000), Data(0, Bytes(1000)));
}

TEST_F(ReadCache, ServesAFileThatEveryoneMayReadWithoutAnExchange)
{
    ASSERT_EQ(create(1, 1000), 0U);
    ASSERT_EQ(write(1, 0, pattern(1000)), 0U);
    logIn();
    ASSERT_EQ(read(1, 0, 1000), Data(0, pattern(1000)));
    logOut();
    EXPECT_TRUE(isServedFromCache(*this, 1, 1000));

    // Nothing tells the library who may read a file without a rights record.
    plant(0x6F11, 2, pattern(1000));
    ASSERT_EQ(read(2, 0, 1000), Data(0, pattern(1000)));
    EXPECT_FALSE(isServedFromCache(*this, 2, 1000));
}

/// Starts with an empty cache, reads the files that the letters name, and tells which of the reads were hits.
const Role kFileReader{"file-reader", [](const Arguments& letters) {
                           // A letter's character code is the index of its file. The reads ask for
                           // 156 bytes, just enough to be served from the cache.
                           Token token = Token::present();
                           std::string hits;
                           for (const char letter : letters.at(0))
                               hits += isServedFromCache(token, letter) ? '+' : '-';
                           tellParent(hits);
                           return 0;
                       }};

TEST_F(ReadCache, ReplacesTheLightestEntry)
{
    // The large file weighs 16 and the others 2; every insertion takes 1 off each entry that it passes.
    plantReadable('L', Bytes(1025));
    for (char letter = 'a'; letter <= 'q'; ++letter)
        plantReadable(letter, Bytes(156));

    // The cache holds eight entries: in the first row L and a to g fill it, h pushes out a, the
    // hit saves b, and i pushes out c. The next eight reads are hits, and those of a and c are
    // misses.
    const struct {
        const char* why;
        const char* reads;
        const char* hits;
    } cases[] = {
        {"h replaces a, the first of the lightest; its hit saves b, so i replaces c",  //
         "LabcdefghbiLbdefghiac",                                                      //
         "---------+-++++++++--"},
        {"the large file outlasts 16 insertions",  //
         "LabcdefghijklmnopL",                     //
         "-----------------+"},
        {"but not 17",           //
         "LabcdefghijklmnopqL",  //
         "-------------------"},
    };
    // Each row runs in a process of its own, so that the entries and weights of one row do not
    // carry over to the next.
    for (const auto& c : cases)
        EXPECT_EQ(ChildProcess(kFileReader, {c.reads}).hear(), c.hits) << c.why;
}

}  // namespace
}  // namespace qk::test
