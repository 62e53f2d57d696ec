#include "platform/posix/NamedMemory.h"

#include "platform/Owned.h"
#include "platform/posix/ObjectFolder.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace qk::platform {
namespace {

/// FNV-1a: the same in every build, which std::hash need not be.
std::uint64_t hashOf(std::string_view text) noexcept
{
    constexpr std::uint64_t kOffsetBasis = 0xCBF29CE484222325;
    constexpr std::uint64_t kPrime = 0x100000001B3;
    std::uint64_t hash = kOffsetBasis;
    for (const char character : text)
        hash = (hash ^ static_cast<unsigned char>(character)) * kPrime;
    return hash;
}

/// The hash tells names apart. The letters and digits before it are for people who look into the folder.
std::string fileNameOf(const NamedMemory::Kind& kind, std::string_view name)
{
    constexpr std::size_t kMaxShownLength = 96;
    std::string fileName = std::string{kind.name} + '-';
    for (const char c : name.substr(0, kMaxShownLength))
        fileName += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '_';
    return fileName + '-' + std::to_string(hashOf(name));
}

/// The state of a segment, if it exists and this user made it.
std::optional<shmid_ds> ownSegment(int id) noexcept
{
    shmid_ds segment = {};
    if (id < 0 || shmctl(id, IPC_STAT, &segment) != 0 || segment.shm_perm.cuid != geteuid())
        return std::nullopt;
    return segment;
}

void* attach(int id) noexcept
{
    void* memory = shmat(id, nullptr, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

/// The file of a name, locked against everyone else who opens, creates or removes that name.
class NameFile {
public:
    NameFile(const Descriptor& folder, const char* name, int openFlags, int lockFlags = 0) noexcept
        : folder_{folder}, name_{name}, file_{openLocked(openFlags, lockFlags)}
    {}

    ~NameFile()
    {
        // Closing is not enough while a forked child shares the descriptor.
        if (file_)
            flock(file_.get(), LOCK_UN);
    }

    explicit operator bool() const noexcept { return static_cast<bool>(file_); }

    /// The segment of this name, or null with errno set: to ENOENT when there is none of that size.
    void* attachSegment(std::size_t size) const noexcept
    {
        const Record record = read();
        const auto segment = segmentOf(record);
        if (segment && segment->shm_segsz == size) {
            void* memory = attach(record.id);
            // These two errors say that the last holder has let go just now.
            if (memory || (errno != EINVAL && errno != EIDRM))
                return memory;
        }
        errno = ENOENT;
        return nullptr;
    }

    /// A new segment under this name, or null with errno set.
    void* createSegment(const NamedMemory::Kind& kind) const noexcept
    {
        removeUnfinishedSegment();
        int id = shmget(key(), kind.size, IPC_CREAT | IPC_EXCL | kPrivateFileMode);
        if (id < 0)
            id = shmget(IPC_PRIVATE, kind.size, kPrivateFileMode);
        if (id < 0)
            return nullptr;

        void* memory = attach(id);
        shmctl(id, IPC_RMID, nullptr);
        if (!memory)
            return nullptr;
        if (kind.prepare)
            kind.prepare(memory);
        if (write(id))
            return memory;
        munmap(memory, kind.size);
        return nullptr;
    }

    void removeIfUnused() const noexcept
    {
        if (!file_ || segmentOf(read()))
            return;
        removeUnfinishedSegment();
        unlinkat(folder_.get(), name_, 0);
    }

private:
    /// Ids are used again; the time tells a segment from its successors.
    struct Record {
        std::int64_t id;
        std::int64_t created;
    };

    Descriptor openLocked(int openFlags, int lockFlags) const noexcept
    {
        for (;;) {
            Descriptor file{name_, O_RDWR | O_NOFOLLOW | openFlags, folder_.get()};
            if (!file || TEMP_FAILURE_RETRY(flock(file.get(), LOCK_EX | lockFlags)) != 0)
                return {};
            // Whoever had the lock before may have removed the file.
            if (file.status().st_nlink != 0)
                return file;
            flock(file.get(), LOCK_UN);
        }
    }

    Record read() const noexcept
    {
        Record record = {};
        return pread(file_.get(), &record, sizeof record, 0) == sizeof record ? record : Record{-1, 0};
    }

    bool write(int id) const noexcept
    {
        const Record record{id, ownSegment(id).value_or(shmid_ds{}).shm_ctime};
        return pwrite(file_.get(), &record, sizeof record, 0) == sizeof record;
    }

    static std::optional<shmid_ds> segmentOf(const Record& record) noexcept
    {
        const auto segment = ownSegment(static_cast<int>(record.id));
        return segment && segment->shm_ctime == record.created ? segment : std::nullopt;
    }

    /// A segment has this key only until it is marked for removal, so that one whose maker was killed before
    /// that can be found.
    key_t key() const noexcept { return static_cast<key_t>(hashOf(name_) ^ geteuid()); }

    void removeUnfinishedSegment() const noexcept
    {
        const int id = shmget(key(), 0, 0);
        if (const auto segment = ownSegment(id); segment && segment->shm_nattch == 0)
            shmctl(id, IPC_RMID, nullptr);
    }

    const Descriptor& folder_;
    const char* name_;
    Descriptor file_;
};

/// Removes, once for each load of this code, the names that killed processes left behind.
void sweepOnce(const Descriptor& folder) noexcept
{
    static constinit std::atomic_flag done;
    if (done.test_and_set())
        return;

    const Owned<DIR, closedir> listing{fdopendir(openat(folder.get(), ".", O_RDONLY | O_CLOEXEC))};
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing.get())) {
        if (entry->d_name[0] != '.')
            NameFile{folder, entry->d_name, 0, LOCK_NB}.removeIfUnused();
    }
}

}  // namespace

NamedMemory::NamedMemory(const Kind& kind, std::string_view name, IfMissing ifMissing)
    : fileName_{fileNameOf(kind, name)}, size_{kind.size}
{
    data_ = obtain(kind, ifMissing);
    error_ = data_ ? 0 : errno;
}

NamedMemory::~NamedMemory()
{
    // Unlike shmdt, munmap tells a sanitizer that the addresses are free for something else.
    if (data_)
        munmap(data_, size_);
    if (const Descriptor folder = openObjectFolder())
        NameFile{folder, fileName_.c_str(), 0}.removeIfUnused();
}

void* NamedMemory::obtain(const Kind& kind, IfMissing ifMissing) noexcept
{
    const Descriptor folder = openObjectFolder();
    if (!folder)
        return nullptr;
    sweepOnce(folder);

    const bool mayCreate = ifMissing == IfMissing::create;
    const NameFile file{folder, fileName_.c_str(), mayCreate ? O_CREAT : 0};
    if (!file)
        return nullptr;

    void* memory = file.attachSegment(kind.size);
    existed_ = memory != nullptr;
    return !memory && errno == ENOENT && mayCreate ? file.createSegment(kind) : memory;
}

}  // namespace qk::platform
