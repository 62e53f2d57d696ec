#include "api/Containers.h"

#include "CosAPI/CosBaseFun.h"

#include <cstring>
#include <utility>

namespace qk {
namespace {

const CardHandle& checkHandleAndName(HANDLE hCard, const char* name)
{
    const CardHandle& card = QK_CheckHandle(hCard);
    requireArgument(name && std::strlen(name) <= kLongestContainerName);
    return card;
}

unsigned foundSlot(std::optional<unsigned> slot)
{
    require(slot.has_value(), QK_ERR_CONTAINER_NOT_FOUND);
    return *slot;
}

}  // namespace

bool isValidContainerName(const char* name) noexcept
{
    return name && *name != '\0' && std::strlen(name) <= kLongestContainerName;
}

Containers::Containers(const CardHandle& card) : card_{&card}, image_{std::make_unique<ContainerInfoImage>()}
{
    files().selectDF(QK_DF_CONTAINER);
    version_ = QK_GetContainerInfo_st(card, *image_);
}

Containers::Containers(Containers&& other) noexcept
    : card_{other.card_},
      image_{std::move(other.image_)},
      version_{other.version_},
      isChanging_{std::exchange(other.isChanging_, false)}
{}

Containers::~Containers()
{
    if (isChanging_)
        endFailedContainerChange(*card_);
}

bool Containers::isListed(unsigned slot) const
{
    const bool hasRecord = image_->directory.recordLengths[slot] != 0;
    require(!hasRecord || image_->directory.isUsed(slot), QK_ERR_GENERAL);
    return hasRecord;
}

std::vector<unsigned> Containers::listedSlots() const
{
    std::vector<unsigned> slots;
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        if (isListed(slot))
            slots.push_back(slot);
    }
    return slots;
}

std::optional<unsigned> Containers::find(std::string_view name, Among among) const
{
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        if ((among == Among::listed && !isListed(slot)) ||
            (among == Among::used && !image_->directory.isUsed(slot)))
            continue;
        if (!name.empty() && image_->records[slot].name() == name)
            return slot;
    }
    return std::nullopt;
}

unsigned Containers::claimSlot(std::string_view name)
{
    const unsigned slot = std::countr_one(directory().usedSlots);
    require(slot < kContainerSlots, QK_ERR_NO_SPACE);

    record(slot) = {};
    record(slot).nameLength = lengthOf(name);
    copyInto(memoryOf(record(slot).nameField).first(kLongestContainerName), bytesOf(name));
    directory().usedSlots |= 1U << slot;
    directory().recordLengths[slot] = static_cast<DWORD>(kRecordHeadSize + name.size());
    return slot;
}

bool Containers::createRecordEF(unsigned slot, WORD access)
{
    const EfDescriptor recordEF{containerRecordEF(slot), QK_EFTYPE_BINARY, access,
                                image_->directory.recordLengths[slot]};
    const DWORD result = files().tryCreateEF(recordEF);
    if (result != QK_ERR_FILE_EXISTS) {
        check(result);
        return true;
    }

    // Only the card's own directory can say that the EF is nobody's.
    ContainerDirectory onCard{};
    files().selectAndRead(QK_EF_CONTAINER_DIR.id, memoryOf(onCard));
    if (!onCard.isUsed(slot)) {
        files().recreateEF(recordEF);
        return true;
    }
    require(resultOf([&] { version_ = rebuildContainerInfo(*card_, *image_); }) == ERROR_SUCCESS,
            QK_ERR_FILE_EXISTS);
    return false;
}

void Containers::commitNewRecord(unsigned slot)
{
    files().write(recordContent(slot));
    writeDirectory();
    writeCache();
}

ByteView Containers::recordContent(unsigned slot) const
{
    const DWORD length = image_->directory.recordLengths[slot];
    require(length <= kLongestRecord, QK_ERR_DATA_CORRUPT);
    return memoryOf(image_->records[slot]).first(length);
}

void Containers::writeRecord(unsigned slot) const
{
    files().selectAndWrite(containerRecordEF(slot), recordContent(slot));
}

void Containers::writeDirectory() const
{
    files().selectAndWrite(QK_EF_CONTAINER_DIR.id, memoryOf(image_->directory));
}

void Containers::writeCache()
{
    QK_WriteCachedData_st(*card_, *image_);
    isChanging_ = false;
}

void Containers::beginChange() noexcept
{
    beginContainerChange(*card_);
    isChanging_ = true;
}

void Containers::abandonCache() const noexcept
{
    abandonContainerCache(*card_);
}

Container::Container(HANDLE hCard, const char* name, Containers::Among among)
    : all_{checkHandleAndName(hCard, name)}, slot_{foundSlot(all_.find(name, among))}
{}

Container Container::atListPosition(const CardHandle& card, DWORD position)
{
    Containers all{card};
    for (unsigned slot = 0; slot < kContainerSlots; ++slot) {
        if (all.isListed(slot) && position-- == 0)
            return {std::move(all), slot};
    }
    fail(QK_ERR_CONTAINER_NOT_FOUND);
}

void Container::requireUsed()
{
    require(all_.directory().isUsed(slot_), QK_ERR_KEY_NOT_FOUND);
}

void Container::requireKeyPair(DWORD keySpec)
{
    requireUsed();
    require(record().hasKeyPair(keySpec), QK_ERR_KEY_NOT_FOUND);
}

void Container::markKeyPair(DWORD keySpec)
{
    record().keyPairFlags |= keySpec;
    forgetAsLastSlot();
}

void Container::markSm2KeyPair(DWORD keySpec)
{
    markKeyPair(keySpec);
    record().keyType[0] = ContainerRecord::kSm2KeyType;
}

void Container::forgetAsLastSlot()
{
    if (all_.directory().lastSlot == slot_)
        all_.directory().lastSlot = ContainerDirectory::kNoSlot;
}

EfDescriptor Container::publicKeyEF(DWORD keySpec, DWORD size, WORD access) const noexcept
{
    return {keyEFs(keySpec).publicKey, QK_EFTYPE_PUBKEY, access, size};
}

EfDescriptor Container::privateKeyEF(DWORD keySpec, DWORD size, BYTE type) const noexcept
{
    return {keyEFs(keySpec).privateKey, type, kUserOnly, size};
}

BYTE Container::nativePrivateKeyType() const
{
    return deviceInfoOf(device()).dwCosVersion >= 0x4100 ? QK_EFTYPE_SM2_PRIKEY : QK_EFTYPE_PRIKEY;
}

void Container::recreateKeyEFs(DWORD keySpec, DWORD publicSize, DWORD privateSize) const
{
    files().tryDeleteEF(keyEFs(keySpec).publicKey);
    files().tryDeleteEF(keyEFs(keySpec).privateKey);
    files().createEF(publicKeyEF(keySpec, publicSize));
    files().createEF(privateKeyEF(keySpec, privateSize, nativePrivateKeyType()));
}

void Container::writeBack()
{
    all_.writeRecord(slot_);
    all_.writeDirectory();
    all_.writeCache();
}

}  // namespace qk
