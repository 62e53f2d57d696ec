#include "api/QK_FileManage_Cache.h"

#include "base/Failure.h"

#include <mutex>

namespace qk::file_cache {
namespace {

constexpr MNLOG_LEVEL kDetail = MNLOG_LEVEL::cacheDetail;

struct CacheFileEntry {
    bool bHave = false;
    DWORD weight = 0;  ///< falls with every insertion that passes the entry; the lightest is replaced
    DWORD initialWeight = 0;
    DeviceSerial bSerial{};
    HANDLE hcard = nullptr;  ///< only traced
    DWORD FileID = 0;
    DWORD FileSize = 0;
    SecretBytes byData;
    BYTE readRight = MN_SO_PIN;

    bool holds(const CardHandle& card, DWORD index) const noexcept
    {
        return bHave && bSerial == card.serial && FileID == index;
    }

    void drop() noexcept
    {
        bHave = false;
        byData = SecretBytes{};
    }
};

platform::CriticalSection g_cacheLock;
std::array<CacheFileEntry, 8> g_sCacheFile;
std::uint64_t g_drops = 0;

void dropEntry(const CardHandle& card, DWORD index) noexcept
{
    for (CacheFileEntry& entry : g_sCacheFile) {
        if (entry.holds(card, index))
            entry.drop();
    }
}

/// Larger files cost more to read again, so they stay longer.
DWORD weightOf(std::size_t size)
{
    constexpr struct {
        std::size_t above;
        DWORD weight;
    } kWeights[] = {{0x2000, 0x80}, {0x1000, 0x40}, {0x800, 0x20}, {0x400, 0x10}};

    for (const auto& step : kWeights) {
        if (size > step.above)
            return step.weight;
    }
    return 2;
}

/// The first free entry, or else the lightest. The entries that the scan passes grow lighter.
std::size_t chooseEntry()
{
    std::size_t lightest = 0;
    DWORD lowestWeight = 0x200;
    for (std::size_t i = 0; i < g_sCacheFile.size(); ++i) {
        CacheFileEntry& entry = g_sCacheFile[i];
        if (!entry.bHave)
            return i;
        if (entry.weight < lowestWeight) {
            lowestWeight = entry.weight;
            lightest = i;
        }
        if (entry.weight > 0)
            --entry.weight;
    }
    return lightest;
}

/// A file behind a PIN holds secrets, so its dump shows the mask.
void dumpMasked(const char* label)
{
    mnlog_TraceBuffer(kDetail, label, bytesOf(Masked::kText));
}

}  // namespace

std::optional<CachedRange> read(const Tracer& tracer, const CardHandle& card, DWORD index, DWORD offset,
                                DWORD length)
{
    const std::scoped_lock lock{g_cacheLock};
    for (CacheFileEntry& entry : g_sCacheFile) {
        if (!entry.holds(card, index))
            continue;
        requireArgument(liesWithin(offset, length, entry.byData.size()));
        tracer.traceAt(kDetail, "g_sCacheFile ok orignvalue:[%d]", entry.initialWeight);
        entry.weight = entry.initialWeight;
        tracer.traceAt(kDetail, "g_sCacheFile[i].byData:[0x%08x]", entry.byData.data());
        dumpMasked("g_sCacheFile[i].byData");
        return CachedRange{concatenate({ByteView{entry.byData}.subspan(offset, length)}), entry.readRight};
    }
    return std::nullopt;
}

std::uint64_t drops() noexcept
{
    const std::scoped_lock lock{g_cacheLock};
    return g_drops;
}

void insert(const Tracer& tracer, const CardHandle& card, DWORD index, const SecretBytes& content,
            BYTE readRight, std::uint64_t readSince)
{
    const std::scoped_lock lock{g_cacheLock};
    if (g_drops != readSince)
        return;
    dropEntry(card, index);
    const std::size_t place = chooseEntry();
    CacheFileEntry& entry = g_sCacheFile[place];
    tracer.traceAt(kDetail,
                   "Write readcachefile index:[%d], hCard:[0x%08x], fileid:[0x%08x], filesize:[0x%08x]",
                   place, entry.hcard, entry.FileID, entry.FileSize);

    const DWORD weight = weightOf(content.size());
    entry = {true, weight, weight, card.serial, card.device, index, lengthOf(content), content};
    entry.readRight = readRight;
    dumpMasked("g_sCacheFile[nIndexFree].byData");
    tracer.traceAt(kDetail,
                   "after Write readcachefile value:[%d], hCard:[0x%08x], fileid:[0x%08x], filesize:[0x%08x]",
                   entry.weight, entry.hcard, entry.FileID, entry.FileSize);
    mnlog_TraceBuffer(kDetail, "serial", entry.bSerial);
}

void dropBeforeWrite(const Tracer& tracer, const CardHandle& card, DWORD index)
{
    const std::scoped_lock lock{g_cacheLock};
    for (const CacheFileEntry& entry : g_sCacheFile) {
        tracer.traceAt(kDetail, "bHave:[%d], value:[%d], FileID:[0x%08x], FileSize:[0x%08x], hcard:[0x%08x] ",
                       entry.bHave, entry.weight, entry.FileID, entry.FileSize, entry.hcard);
        mnlog_TraceBuffer(kDetail, "g_sCacheFile[i].bSerial", entry.bSerial);
    }

    tracer.trace("before clear cache");
    ++g_drops;
    for (std::size_t i = 0; i < g_sCacheFile.size(); ++i) {
        tracer.trace("memcmp :[%d]", i);
        if (g_sCacheFile[i].holds(card, index)) {
            tracer.traceAt(kDetail, "g_cacheReadfile overwrited by write file");
            g_sCacheFile[i].drop();
            break;
        }
    }
    tracer.trace("after clear cache");
}

void dropFile(const CardHandle& card, DWORD index) noexcept
{
    const std::scoped_lock lock{g_cacheLock};
    ++g_drops;
    dropEntry(card, index);
}

void dropToken(const CardHandle& card) noexcept
{
    const std::scoped_lock lock{g_cacheLock};
    ++g_drops;
    for (CacheFileEntry& entry : g_sCacheFile) {
        if (entry.bSerial == card.serial)
            entry.drop();
    }
}

}  // namespace qk::file_cache
