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

/// Says whether the cache held an image that can be used.
bool QK_ReadCachedData_st(const CardHandle& card, ContainerInfoImage& image)
{
    if (!QK_GetCachedFlag(card.name))
        return false;
    SharedSection section =
        obtainSection(Tracer{}, sectionName(card), SharedSection::open, SharedSection::open);
    const ByteView view = section ? section.map(SharedSection::Access::read) : ByteSpan{};
    if (view.empty())
        return false;

    copyShared(memoryOf(image), view.first(sizeof image));
    return isTrustworthy(image, card);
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

}  // namespace

void QK_GetContainerInfo_st(const CardHandle& card, ContainerInfoImage& image)
{
    const mnlog_FuncTracer entryAndExit{__func__};
    if (!QK_ReadCachedData_st(card, image))
        rebuildContainerInfo(card, image);
}

void rebuildContainerInfo(const CardHandle& card, ContainerInfoImage& image)
{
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
    QK_WriteCachedData_st(card, image);
}

void QK_WriteCachedData_st(const CardHandle& card, const ContainerInfoImage& image)
{
    // A handle that names no reader has no row to record the write in.
    requireArgument(!card.name.empty());
    const Tracer tracer;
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
    copyShared(view, memoryOf(image));
    section.flush();

    // A section lives at least as long as the process that created it.
    if (!section.existed())
        keepSection(sectionName(card), std::move(section));
    QK_SetCachedFlag(card.name);
}

void updateContainerCache(const CardHandle& card, const std::function<bool(ContainerInfoImage&)>& change)
{
    const auto image = std::make_unique<ContainerInfoImage>();
    if (QK_ReadCachedData_st(card, *image) && change(*image))
        QK_WriteCachedData_st(card, *image);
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
