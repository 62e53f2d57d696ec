#include "core/Fun_Global_Devices.h"

#include "base/Bytes.h"
#include "base/Failure.h"
#include "base/Transport.h"
#include "log/mnlog.h"
#include "platform/CriticalSection.h"

#include <mutex>

namespace qk {
namespace {

struct DevCacheEntry {
    std::string name;  ///< empty in a row that is not used
    std::string serialText;
    std::string lastSerialText;
    bool isCacheValid = false;
    bool isPinCached = false;
};

platform::CriticalSection g_tableLock;
std::array<DevCacheEntry, 32> g_table;
bool g_isLoaded = false;

DevCacheEntry* QK_FindDevEntry(std::string_view name)
{
    for (DevCacheEntry& row : g_table) {
        if (!name.empty() && row.name == name)
            return &row;
    }
    return nullptr;
}

DevCacheEntry& rowOf(std::string_view name)
{
    DevCacheEntry* row = QK_FindDevEntry(name);
    require(row, ERROR_INVALID_FUNCTION);
    return *row;
}

DevCacheEntry* findBySerial(std::string_view serialText)
{
    for (DevCacheEntry& row : g_table) {
        if (!serialText.empty() && row.serialText.starts_with(serialText))
            return &row;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> namesInList(std::span<const char> list)
{
    std::vector<std::string> names;
    for (std::string_view name = textIn(list); !name.empty() && name.size() < list.size();
         name = textIn(list)) {
        names.emplace_back(name);
        list = list.subspan(name.size() + 1);
    }
    return names;
}

void QK_LoadReaderList()
{
    const std::scoped_lock lock{g_tableLock};
    if (g_isLoaded)
        return;

    std::array<char, 400> list{};
    DWORD length = lengthOf(list);
    DWORD count = 0;
    check(transport().VXListReaders(list.data(), &length, &count));

    const std::vector<std::string> names = namesInList(list);
    for (std::size_t i = 0; i < std::min<std::size_t>({names.size(), count, g_table.size()}); ++i) {
        if (names[i].size() <= kLongestDeviceName)
            g_table[i].name = names[i];
    }
    g_isLoaded = !names.empty();
}

void QK_AddCachedFlag(const std::string& deviceName, const std::string& serialText)
{
    const Tracer tracer;
    tracer.trace("pszDeviceName [in] = %s ", deviceName);
    tracer.trace("pszDeviceSerial [in] = %s ", serialText);

    const std::scoped_lock lock{g_tableLock};
    DevCacheEntry& row = rowOf(deviceName);
    row.serialText = serialText;
    row.lastSerialText = serialText;
}

void QK_ClearDevEntry(std::string_view deviceName)
{
    const std::scoped_lock lock{g_tableLock};
    DevCacheEntry& row = rowOf(deviceName);
    row.isCacheValid = false;
    row.isPinCached = false;
    row.serialText.clear();
}

std::string QK_GetDevSerialByName(std::string_view deviceName)
{
    const std::scoped_lock lock{g_tableLock};
    return rowOf(deviceName).serialText;
}

std::string lastSerialOf(std::string_view deviceName)
{
    const std::scoped_lock lock{g_tableLock};
    return rowOf(deviceName).lastSerialText;
}

void QK_SetCachedFlag(std::string_view deviceName)
{
    const std::scoped_lock lock{g_tableLock};
    rowOf(deviceName).isCacheValid = true;
}

bool QK_GetCachedFlag(std::string_view deviceName)
{
    const std::scoped_lock lock{g_tableLock};
    const DevCacheEntry* row = QK_FindDevEntry(deviceName);
    return row && row->isCacheValid;
}

bool QK_SetPinCachedFlag(std::string_view serialText, bool isCached)
{
    const std::scoped_lock lock{g_tableLock};
    DevCacheEntry* row = findBySerial(serialText);
    if (row)
        row->isPinCached = isCached;
    return row != nullptr;
}

bool QK_GetPinCachedFlag(std::string_view serialText)
{
    const std::scoped_lock lock{g_tableLock};
    const DevCacheEntry* row = findBySerial(serialText);
    return row && row->isPinCached;
}

}  // namespace qk
