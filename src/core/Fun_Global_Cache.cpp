#include "core/Fun_Global_Cache.h"

#include "CosAPI/CardFiles.h"
#include "base/Conversions.h"
#include "core/Fun_Global_Devices.h"
#include "core/Fun_Global_Sections.h"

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

/// A copy of what the token's section holds now: zeros where there is none to be read, as in a new one.
std::unique_ptr<ContainerInfoImage> sharedImage(const CardHandle& card)
{
    auto image = std::make_unique<ContainerInfoImage>();
    SharedSection section = obtainSection(Tracer{"QK_ReadCachedData_st"}, sectionName(card),
                                          SharedSection::open, SharedSection::open);
    const ByteView view = section ? section.map(SharedSection::Access::read) : ByteSpan{};
    if (!view.empty())
        copyShared(memoryOf(*image), view.first(sizeof *image));
    return image;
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

/// Writes the image into the section; given what the section held before, only while it still holds that.
void writeCache(const CardHandle& card, const ContainerInfoImage& image, const ContainerInfoImage* expected)
{
    // A handle that names no reader has no row to record the write in.
    requireArgument(!card.name.empty());
    const Tracer tracer{"QK_WriteCachedData_st"};
    const auto create = [](const std::string& name) {
        return SharedSection::create(name, SharedSection::Security::standard);
    };
    SharedSection section = obtainSection(tracer, sectionName(card), create, create);
    const ByteSpan view = section.map(SharedSection::Access::write);
    // Someone else's section, or one too small, is left as it is, and this process reads the card each time;
    // so it does when someone else's sections bar it under both names.
    if (section.failure() == SharedSection::Failure::notOurs ||
        section.failure() == SharedSection::Failure::accessDenied)
        return;
    require(bool{section}, QK_ERR_GENERAL);
    if (view.empty()) {
        tracer.traceNumber("GetLastError = %d , 0x%08x", section.systemError());
        fail(QK_ERR_GENERAL);
    }
    if (expected)
        copySharedIfUnchanged(view, memoryOf(*expected), memoryOf(image));
    else
        copyShared(view, memoryOf(image));
    section.flush();

    // A section lives at least as long as the process that created it.
    if (!section.existed())
        keepSection(sectionName(card), std::move(section));
    QK_SetCachedFlag(card.name);
}

}  // namespace

void QK_GetContainerInfo_st(const CardHandle& card, ContainerInfoImage& image)
{
    const mnlog_FuncTracer entryAndExit{__func__};
    const std::unique_ptr<ContainerInfoImage> found = sharedImage(card);
    if (QK_GetCachedFlag(card.name) && isTrustworthy(*found, card))
        image = *found;
    else
        rebuildContainerInfo(card, image);
}

void rebuildContainerInfo(const CardHandle& card, ContainerInfoImage& image)
{
    const std::unique_ptr<ContainerInfoImage> found = sharedImage(card);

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
    // Whatever is there now was written by a caller that changed the card meanwhile, and is newer.
    writeCache(card, image, found.get());
}

void QK_WriteCachedData_st(const CardHandle& card, const ContainerInfoImage& image)
{
    writeCache(card, image, nullptr);
}

void updateContainerCache(const CardHandle& card, const std::function<bool(ContainerInfoImage&)>& change)
{
    if (!QK_GetCachedFlag(card.name))
        return;
    const std::unique_ptr<ContainerInfoImage> found = sharedImage(card);
    const auto image = std::make_unique<ContainerInfoImage>(*found);
    if (isTrustworthy(*image, card) && change(*image))
        writeCache(card, *image, found.get());
}

void emptyContainerCache(const CardHandle& card) noexcept
{
    resultOf([&] { QK_WriteCachedData_st(card, *std::make_unique<ContainerInfoImage>()); });
}

void QK_ClearCachedData(std::string_view deviceName)
{
    CardHandle removed;
    removed.name = deviceName;
    if (QK_HexToBin(QK_GetDevSerialByName(deviceName), removed.serial))
        emptyContainerCache(removed);
}

}  // namespace qk
