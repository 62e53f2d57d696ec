#include "core/Fun_Global_Cache.h"

#include "CosAPI/CardFiles.h"
#include "base/Conversions.h"
#include "core/Fun_Global_Devices.h"
#include "core/Fun_Global_Sections.h"
#include "platform/System.h"

#include <atomic>
#include <chrono>
#include <cstddef>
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

/// The front of a token's section: the image, and behind it what tells the writes of all processes apart.
struct SectionFront {
    ContainerInfoImage image;
    DWORD writes;   ///< counts every write, so that a caller can tell whether anyone has written since; odd
                    ///< while a write copies the image in, and so for good after one that a kill cut short
    DWORD changer;  ///< the process that changes the card, from its first command until its end; 0: none
};
static_assert(offsetof(SectionFront, writes) == sizeof(ContainerInfoImage));
static_assert(offsetof(SectionFront, writes) % alignof(DWORD) == 0 &&
              std::atomic_ref<DWORD>::is_always_lock_free);

/// A word behind the image, which every process reads and writes whole.
std::atomic_ref<DWORD> wordOf(ByteView view, std::size_t offset)
{
    return std::atomic_ref<DWORD>{*reinterpret_cast<DWORD*>(const_cast<BYTE*>(view.subspan(offset).data()))};
}

/// Copies the section's front out, and says whether the image is whole: neither left by a write that a kill
/// cut short nor written meanwhile.
bool copyFront(ByteView view, SectionFront& front)
{
    const std::atomic_ref<DWORD> writes = wordOf(view, offsetof(SectionFront, writes));
    front.writes = writes.load(std::memory_order_acquire);
    copyInto(memoryOf(front.image), view.first(sizeof front.image));
    front.changer = wordOf(view, offsetof(SectionFront, changer)).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return front.writes % 2 == 0 && writes.load(std::memory_order_relaxed) == front.writes;
}

/// Takes the section for a copy, from the count of writes that the writer found there, by making it odd: only
/// one writer can take it from one count. The copy that follows stays behind it.
bool claimFront(ByteSpan view, DWORD found, DWORD copying)
{
    return wordOf(view, offsetof(SectionFront, writes))
        .compare_exchange_strong(found, copying, std::memory_order_acq_rel);
}

/// Copies a front whose count of writes is even, one more than the odd count that this writer claimed, into
/// the section. A writer that another took the section from while it copied may have written into the other's
/// image: it leaves the count odd, and unlike what any writer still copying claimed, so that every process
/// reads the card until one writes a whole image again.
void putFront(ByteSpan view, const SectionFront& front)
{
    copyInto(view, memoryOf(front.image));
    wordOf(view, offsetof(SectionFront, changer)).store(front.changer, std::memory_order_relaxed);
    const std::atomic_ref<DWORD> writes = wordOf(view, offsetof(SectionFront, writes));
    DWORD now = front.writes - 1;
    if (writes.compare_exchange_strong(now, front.writes, std::memory_order_release))
        return;
    while (!writes.compare_exchange_weak(now, now + 1 + now % 2, std::memory_order_release)) {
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
    front.writes += 2 + front.writes % 2;
}

/// How often a write looks at the section before it gives up, half of them waiting for another's copy.
constexpr int kAttemptsToWrite = 200;

/// Says which write of the section holds the image, if this one took place.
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
        for (int attempt = 0; attempt < kAttemptsToWrite; ++attempt) {
            const bool isWhole = copyFront(view, *front);
            if (write.expected && !std::ranges::equal(memoryOf(*front), memoryOf(*write.expected)))
                return;
            // Another writer's copy takes a moment; a count that stays odd longer was left by a kill. A write
            // that the section must still hold its image for has waited for longer, as it read the card.
            if (!write.expected && !isWhole && attempt < kAttemptsToWrite / 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
                continue;
            }
            const DWORD found = front->writes;
            apply(write, *front);
            if (claimFront(view, found, front->writes - 1)) {
                putFront(view, *front);
                version = front->writes;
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
    return found.front->writes;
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
    if (!found.isWhole || front.writes != *version || front.changer != 0 || !isTrustworthy(front.image, card))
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
