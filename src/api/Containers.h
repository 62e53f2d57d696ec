// The frame of every function that works on containers: the image, the lookup by name, and the write-back.
#pragma once

#include "CosAPI/CardFiles.h"
#include "core/ContainerInfoImage.h"
#include "core/Fun_Global.h"
#include "core/Fun_Global_Cache.h"

#include <optional>

namespace qk {

bool isValidContainerName(const char* name) noexcept;

/// A token's containers, with their DF selected and their image loaded. Changes are made in the image, and
/// then written to the card first and to the cache last.
class Containers {
public:
    explicit Containers(const CardHandle& card);
    Containers(Containers&& other) noexcept;
    Containers& operator=(Containers&&) = delete;

    /// Ends a change that has not written its image: the cache is left empty, with no change under way.
    ~Containers();

    const CardHandle& card() const noexcept { return *card_; }
    CardFiles files() const noexcept { return CardFiles{card_->device}; }
    ContainerDirectory& directory() noexcept { return image_->directory; }
    ContainerRecord& record(unsigned slot) noexcept { return image_->records[slot]; }

    /// Whether a slot has a record; QK_ERR_GENERAL when it has one although it is not marked as used.
    bool isListed(unsigned slot) const;
    std::vector<unsigned> listedSlots() const;

    /// Which slots a lookup considers.
    enum class Among { named, listed, used };
    std::optional<unsigned> find(std::string_view name, Among among) const;

    /// Sets up the first free slot in the image; QK_ERR_NO_SPACE without one.
    unsigned claimSlot(std::string_view name);

    /// Creates the record EF of a slot that has just been claimed, in place of one that an interrupted call
    /// left there. When the card shows the slot in use, the image was out of date: it is rebuilt from the
    /// card, and the result is false.
    bool createRecordEF(unsigned slot, WORD access);

    /// Fills that EF, which has just been created, and writes the directory and the cache.
    void commitNewRecord(unsigned slot);

    void writeRecord(unsigned slot) const;
    void writeDirectory() const;
    void writeCache();

    /// Empties the shared image before the first command of a change to the card, so that a failure or a kill
    /// at any exchange from then on leaves every process to build it from the card; writeCache puts the new
    /// image there once the change is whole.
    void beginChange() noexcept;

    /// Which write of the shared image this one is, if it is there.
    ImageVersion version() const noexcept { return version_; }

    /// For a finding that the card is unlike the shared image: no process trusts it from then on, or puts
    /// into it what it read before, and each rebuilds it from the card.
    void abandonCache() const noexcept;

private:
    ByteView recordContent(unsigned slot) const;

    const CardHandle* card_;
    std::unique_ptr<ContainerInfoImage> image_;
    ImageVersion version_;
    bool isChanging_ = false;
};

/// One container.
class Container {
public:
    /// The whole frame: the handle check, the name's length, the image and the lookup.
    Container(HANDLE hCard, const char* name, Containers::Among among = Containers::Among::named);
    Container(Containers all, unsigned slot) noexcept : all_{std::move(all)}, slot_{slot} {}

    /// The container at that place among the listed ones.
    static Container atListPosition(const CardHandle& card, DWORD position);

    Containers& all() noexcept { return all_; }
    unsigned slot() const noexcept { return slot_; }
    HANDLE device() const noexcept { return all_.card().device; }
    CardFiles files() const noexcept { return all_.files(); }
    ContainerRecord& record() noexcept { return all_.record(slot_); }
    ContainerKeyEFs keyEFs(DWORD keySpec) const noexcept { return containerKeyEFs(slot_, keySpec); }

    // Both fail with QK_ERR_KEY_NOT_FOUND.
    void requireUsed();
    void requireKeyPair(DWORD keySpec);

    /// Notes a new key in the image. A new RSA key or a generated one also ends the old certificate.
    void markKeyPair(DWORD keySpec);
    void markSm2KeyPair(DWORD keySpec);
    void forgetCertificate(DWORD keySpec) { record().certificateLength(keySpec) = 0; }

    /// Clears the directory's last-slot field if it names this slot.
    void forgetAsLastSlot();

    EfDescriptor publicKeyEF(DWORD keySpec, DWORD size, WORD access = kUserWrites) const noexcept;
    EfDescriptor privateKeyEF(DWORD keySpec, DWORD size, BYTE type) const noexcept;

    /// The EF type that this card wants for a private key that it generates, and for any SM2 private key.
    BYTE nativePrivateKeyType() const;

    /// Deletes both key EFs of a key specification and creates them empty, for the card to fill.
    void recreateKeyEFs(DWORD keySpec, DWORD publicSize, DWORD privateSize) const;

    /// Writes the record, the directory and the cache.
    void writeBack();

private:
    Containers all_;
    unsigned slot_;
};

}  // namespace qk
