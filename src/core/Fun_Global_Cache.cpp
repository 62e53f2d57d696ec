#include "core/Fun_Global_Cache.h"

#include "CosAPI/CardFiles.h"
#include "base/Conversions.h"
#include "core/Fun_Global_Devices.h"
#include "core/Fun_Global_Sections.h"
#include "platform/System.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

namespace qk {

using platform::SharedSection;

namespace {

std::string sectionName(const CardHandle& card)
{
    return "con_info_" + QK_BinToHex(card.serial);
}

/// Any process may have written the section. The image of zeros that a removal or an erase leaves there
/// belongs to no token, not even to one whose serial is all zero.
bool isTrustworthy(const ContainerInfoImage& image, const CardHandle& card)
{
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        if (image.directory.recordLengths[slot] > kLongestRecord ||
            image.records[slot].nameLength > kLongestContainerName)
            return false;
    }
    return image.serial == card.serial && !isAllZero(image.serial);
}

// How processes share a token's section. Behind the image lie a stamp and the process that changes the card
// (see `Changer`). The stamp is one 64-bit word: the count of writes, and a digest of the image and the
// changer as the write that owns that count laid them down.
//
// A writer takes the section for its copy by turning the count that it read odd, by compare-exchange, so that
// of two writers that read one count only one copies. Once the copy is in, it turns its own odd count into
// the next even one together with the digest of what it copied, again by compare-exchange: only the writer
// that owns the count can publish a digest. A release fence keeps the copy behind the claim, and a reader's
// acquire fence its second look at the stamp behind its copy; both copies go word by word as atomic
// accesses, so that the fences order them on any processor.
//
// A reader takes an image only when its own copy matches the digest of an even count that was there before
// and after that copy; otherwise it reads the card. So it takes neither a copy that a kill cut short nor
// bytes that a writer lays down late: a writer stalled anywhere (a preemption, a page-in, a debugger) may
// find, once it goes on, that another has taken the section from it, since a write that finds the count odd
// waits only about 100 ms for the copy to end and then claims the odd count itself; what the stalled writer
// copies after that lands under the other's count and fails the other's digest (a mix matches it about once
// in 2^32). When it reaches its own publication, its compare-exchange fails, and it leaves the count odd,
// unlike any count that a writer still copying claimed.
//
// A count that a killed or overtaken writer left odd, and a digest that late bytes broke, send every process
// to the card until one writes a whole image: the first process that reads the card and then finds the
// section as it was when it started takes it over at once, and any write that holds no expected image does
// after its wait. A reader never waits, and no writer waits on another for more than that moment.

/// The front of a token's section: the image, and behind it what tells the writes of all processes apart.
struct SectionFront {
    ContainerInfoImage image;
    /// The count of writes in the low half, and in the high half the digest of the image and the changer.
    std::uint64_t stamp;
    DWORD changer;  ///< the process that changes the card, from its first command until its end; 0: none
    DWORD unused;   ///< zero, so that the front has no padding

    DWORD writes() const noexcept { return static_cast<DWORD>(stamp); }
};
static_assert(offsetof(SectionFront, stamp) == sizeof(ContainerInfoImage));
static_assert(offsetof(SectionFront, stamp) % std::atomic_ref<std::uint64_t>::required_alignment == 0 &&
              std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(SectionFront) == offsetof(SectionFront, unused) + sizeof(DWORD));

constexpr std::size_t kStampOffset = offsetof(SectionFront, stamp);
constexpr std::size_t kChangerOffset = offsetof(SectionFront, changer);

/// Tells a copy that a kill or a late writer mixed from another's: not secret, but a mix of two fronts
/// matches it about once in 2^32.
DWORD digestOf(const SectionFront& front) noexcept
{
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15;
    // Four lanes, so that the multiplications need not wait on each other.
    std::uint64_t lanes[4] = {1, 2, 3, 4};
    const ByteView image = memoryOf(front.image);
    static_assert(sizeof(ContainerInfoImage) % sizeof(std::uint64_t) == 0);
    for (std::size_t index = 0; index < image.size() / sizeof(std::uint64_t); ++index) {
        std::uint64_t word = 0;
        std::memcpy(&word, &image[index * sizeof word], sizeof word);
        std::uint64_t& lane = lanes[index % std::size(lanes)];
        lane = (lane ^ word) * kOdd;
        lane ^= lane >> 29;
    }
    std::uint64_t digest = front.changer;
    for (const std::uint64_t lane : lanes)
        digest = (digest ^ lane) * kOdd;
    // Every bit of the lanes reaches the low half.
    digest ^= digest >> 33;
    digest *= 0xFF51AFD7ED558CCD;
    digest ^= digest >> 33;
    return static_cast<DWORD>(digest);
}

constexpr std::uint64_t stampOf(DWORD writes, DWORD digest) noexcept
{
    return std::uint64_t{digest} << 32 | writes;
}

/// A word of a front, in the section or out of it, which every process reads and writes whole.
template <class Word>
std::atomic_ref<Word> wordIn(ByteView bytes, std::size_t offset)
{
    return std::atomic_ref<Word>{*reinterpret_cast<Word*>(const_cast<BYTE*>(bytes.subspan(offset).data()))};
}

std::atomic_ref<std::uint64_t> stampIn(ByteView view)
{
    return wordIn<std::uint64_t>(view, kStampOffset);
}

/// Copies what of the front a write copies in and a read copies out, all but the stamp, word by word: as
/// atomic accesses, which the fences around them order against the stamp's.
void copyContent(ByteSpan target, ByteView source)
{
    const auto copyWord = [&]<class Word>(Word, std::size_t offset) {
        wordIn<Word>(target, offset)
            .store(wordIn<Word>(source, offset).load(std::memory_order_relaxed), std::memory_order_relaxed);
    };
    // The widest words that the processor reads and writes whole.
    static_assert(kStampOffset % sizeof(std::uintptr_t) == 0 &&
                  alignof(SectionFront) >= std::atomic_ref<std::uintptr_t>::required_alignment &&
                  std::atomic_ref<std::uintptr_t>::is_always_lock_free);
    for (std::size_t offset = 0; offset < kStampOffset; offset += sizeof(std::uintptr_t))
        copyWord(std::uintptr_t{}, offset);
    copyWord(DWORD{}, kChangerOffset);
}

bool isCopying(const SectionFront& front) noexcept
{
    return front.writes() % 2 != 0;
}

/// Copies the section's front out, and says whether the image is whole: the one that the write which owns the
/// count laid down, neither cut short nor written over since.
bool copyFront(ByteView view, SectionFront& front)
{
    const std::atomic_ref<std::uint64_t> stamp = stampIn(view);
    front.stamp = stamp.load(std::memory_order_acquire);
    copyContent(memoryOf(front), view);
    std::atomic_thread_fence(std::memory_order_acquire);
    return !isCopying(front) && stamp.load(std::memory_order_relaxed) == front.stamp &&
           front.stamp >> 32 == digestOf(front);
}

/// The odd count with which a writer takes the section for the copy of that front.
std::uint64_t claimOf(const SectionFront& front) noexcept
{
    return stampOf(front.writes() - 1, 0);
}

/// Takes the section for a copy, from the stamp that the writer found there: only one writer can take it
/// from one stamp.
bool claimFront(ByteSpan view, std::uint64_t found, std::uint64_t claim)
{
    if (!stampIn(view).compare_exchange_strong(found, claim, std::memory_order_acquire))
        return false;
    std::atomic_thread_fence(std::memory_order_release);
    return true;
}

/// Copies the front into the section that this writer has claimed, and says whether its stamp took: not when
/// another writer took the section over meanwhile, which this copy may have written into. Then it leaves the
/// count odd, and unlike what any writer still copying claimed.
bool putFront(ByteSpan view, const SectionFront& front)
{
    copyContent(view, memoryOf(front));
    const std::atomic_ref<std::uint64_t> stamp = stampIn(view);
    std::uint64_t now = claimOf(front);
    if (stamp.compare_exchange_strong(now, front.stamp, std::memory_order_release))
        return true;
    while (true) {
        const auto writes = static_cast<DWORD>(now);
        if (stamp.compare_exchange_weak(now, stampOf(writes + 1 + writes % 2, 0), std::memory_order_relaxed))
            return false;
        // `now` holds what yet another writer left there meanwhile.
    }
}

/// What a process found in the token's section: zeros where there is none to be read, as in a new one.
struct FoundFront {
    std::unique_ptr<SectionFront> front = std::make_unique<SectionFront>();
    bool isWhole = true;
};

FoundFront readSection(const CardHandle& card)
{
    FoundFront found;
    SharedSection section = obtainSection(Tracer{"QK_ReadCachedData_st"}, sectionName(card),
                                          SharedSection::open, SharedSection::open);
    const ByteView view = section ? section.map(SharedSection::Access::read) : ByteSpan{};
    if (!view.empty())
        accessShared([&] { found.isWhole = copyFront(view, *found.front); });
    return found;
}

void readRecord(const CardFiles& files, unsigned slot, DWORD length, ContainerRecord& record)
{
    require(length != 0 && length <= kLongestRecord, QK_ERR_DATA_CORRUPT);
    files.selectEF(containerRecordEF(slot));

    DWORD count = 0;
    const DWORD result = ZOR_ReadEF(files.device(), 0, length, memoryOf(record).data(), &count);
    Tracer{"QK_GetContainerInfo_st"}.trace("dwRet = 0x%08x", result);
    check(result);
    require(count == length, QK_ERR_READ_FILE);

    require(record.nameLength <= kLongestContainerName && !record.name().empty(), QK_ERR_DATA_CORRUPT);
    record.nameField[record.nameLength] = '\0';
}

/// What a write does with the process that the section names as changing the card.
enum class Changer {
    keep,
    take,     ///< names this one, unless another that may be running is named: its change goes on
    release,  ///< names none, unless another that may be running is named: then the image stays empty
    drop,     ///< names none if it names this one
    clear,    ///< names none
};

/// How a write leaves the section.
struct SectionWrite {
    const ContainerInfoImage& image;
    Changer changer;
    /// What the section must still hold for the write to take place; none: anything.
    const SectionFront* expected = nullptr;
};

bool isAnotherChanger(DWORD changer) noexcept
{
    return changer != 0 && changer != platform::processId() && platform::mayBeRunning(changer);
}

/// The section's front as the write leaves it.
void apply(const SectionWrite& write, SectionFront& front) noexcept
{
    const bool isAnothers = isAnotherChanger(front.changer);
    front.image = write.image;
    switch (write.changer) {
    case Changer::keep:
        break;
    case Changer::take:
        if (!isAnothers)
            front.changer = platform::processId();
        break;
    case Changer::release:
        if (isAnothers)
            front.image = {};
        else
            front.changer = 0;
        break;
    case Changer::drop:
        if (front.changer == platform::processId())
            front.changer = 0;
        break;
    case Changer::clear:
        front.changer = 0;
        break;
    }
    // Even again, and past the odd count that a write which a kill cut short left.
    front.stamp = stampOf(front.writes() + 2 + front.writes() % 2, digestOf(front));
}

/// How often a write tries to claim the section before it gives up.
constexpr int kAttemptsToWrite = 100;

/// How long a write waits for another's copy to end.
constexpr std::chrono::milliseconds kCopyTime{100};

/// Says which write of the section holds the image, if this one took place and nobody took the section over
/// while it copied.
ImageVersion writeSection(const CardHandle& card, const SectionWrite& write)
{
    // A handle that names no reader has no row to record the write in.
    requireArgument(!card.name.empty());
    const Tracer tracer{"QK_WriteCachedData_st"};
    const auto create = [](const std::string& name) {
        return SharedSection::create(name, SharedSection::Security::standard);
    };
    SharedSection section = obtainSection(tracer, sectionName(card), create, create);
    const ByteSpan view = section.map(SharedSection::Access::write);
    // Someone else's section, one too small or one that the system cannot tell to be ours is left as it is,
    // and this process reads the card each time; so it does when someone else's sections bar it under both
    // names.
    if (section.failure() == SharedSection::Failure::notOurs ||
        section.failure() == SharedSection::Failure::unchecked ||
        section.failure() == SharedSection::Failure::accessDenied)
        return std::nullopt;
    require(bool{section}, QK_ERR_GENERAL);
    if (view.empty()) {
        tracer.traceNumber("GetLastError = %d , 0x%08x", section.systemError());
        fail(QK_ERR_GENERAL);
    }

    ImageVersion version;
    accessShared([&] {
        auto front = std::make_unique<SectionFront>();
        const auto waitEnds = std::chrono::steady_clock::now() + kCopyTime;
        for (int attempt = 0; attempt < kAttemptsToWrite;) {
            copyFront(view, *front);
            if (write.expected && !std::ranges::equal(memoryOf(*front), memoryOf(*write.expected)))
                return;
            // Another writer's copy takes a moment; a count that stays odd longer was left by a kill or by a
            // writer that was overtaken. A write that the section must still hold its image for has waited
            // for longer, as it read the card.
            if (!write.expected && isCopying(*front) && std::chrono::steady_clock::now() < waitEnds) {
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
                continue;
            }
            ++attempt;
            const std::uint64_t found = front->stamp;
            apply(write, *front);
            if (claimFront(view, found, claimOf(*front))) {
                if (putFront(view, *front))
                    version = front->writes();
                return;
            }
            if (write.expected)
                return;
        }
    });
    section.flush();

    // A section lives at least as long as the process that created it.
    if (!section.existed())
        keepSection(sectionName(card), std::move(section));
    QK_SetCachedFlag(card.name);
    return version;
}

/// Fills the image from the card, and puts it into the section only while that holds what it held before,
/// and when no change was under way then: anything else there now is newer than what was read, and a change
/// can be stopped at any exchange, so that what was read during it may never be the card's state. A change
/// whose process has gone before the card was read is over, and the image of what it left ends it.
ImageVersion buildFromCard(const CardHandle& card, ContainerInfoImage& image, const SectionFront& found)
{
    const bool isChanging = found.changer != 0 && platform::mayBeRunning(found.changer);
    const CardFiles files{card.device};
    std::ranges::fill(memoryOf(image), 0);
    files.selectAndRead(QK_EF_CONTAINER_DIR.id, memoryOf(image.directory));
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        if (image.directory.isUsed(slot)) {
            readRecord(files, slot, image.directory.recordLengths[slot], image.records[slot]);
            image.directory.lastSlot = slot;
        }
    }
    image.serial = card.serial;
    if (isChanging)
        return std::nullopt;
    return writeSection(card, {image, found.changer != 0 ? Changer::clear : Changer::keep, &found});
}

void writeZeros(const CardHandle& card, Changer changer) noexcept
{
    resultOf([&] { writeSection(card, {*std::make_unique<ContainerInfoImage>(), changer}); });
}

}  // namespace

ImageVersion QK_GetContainerInfo_st(const CardHandle& card, ContainerInfoImage& image)
{
    const mnlog_FuncTracer entryAndExit{__func__};
    const FoundFront found = readSection(card);
    if (!QK_GetCachedFlag(card.name) || !found.isWhole || !isTrustworthy(found.front->image, card))
        return buildFromCard(card, image, *found.front);
    image = found.front->image;
    return found.front->writes();
}

ImageVersion rebuildContainerInfo(const CardHandle& card, ContainerInfoImage& image)
{
    return buildFromCard(card, image, *readSection(card).front);
}

void QK_WriteCachedData_st(const CardHandle& card, const ContainerInfoImage& image)
{
    writeSection(card, {image, Changer::release});
}

void updateContainerCache(const CardHandle& card, ImageVersion version,
                          const std::function<bool(ContainerInfoImage&)>& change)
{
    if (!version || !QK_GetCachedFlag(card.name))
        return;
    const FoundFront found = readSection(card);
    const SectionFront& front = *found.front;
    if (!found.isWhole || front.writes() != *version || front.changer != 0 ||
        !isTrustworthy(front.image, card))
        return;
    const auto image = std::make_unique<ContainerInfoImage>(front.image);
    if (change(*image))
        writeSection(card, {*image, Changer::keep, &front});
}

void beginContainerChange(const CardHandle& card) noexcept
{
    writeZeros(card, Changer::take);
}

void endFailedContainerChange(const CardHandle& card) noexcept
{
    writeZeros(card, Changer::drop);
}

void emptyContainerCache(const CardHandle& card) noexcept
{
    writeZeros(card, Changer::clear);
}

void abandonContainerCache(const CardHandle& card) noexcept
{
    writeZeros(card, Changer::keep);
}

void QK_ClearCachedData(std::string_view deviceName)
{
    CardHandle removed;
    removed.name = deviceName;
    if (QK_HexToBin(QK_GetDevSerialByName(deviceName), removed.serial))
        emptyContainerCache(removed);
}

}  // namespace qk
