// The strings that win32/TZA00001.rc gives the DLL.
#include "platform/Module.h"

#include <cstdlib>
#include <string_view>

namespace qk::platform {
namespace {

struct StringRow {
    unsigned id;
    const char* standard;
    const char* simplifiedChinese;
};

constexpr StringRow kStrings[] = {
    {QK_IDS_TRANSPORT, QK_TRANSPORT_FILE ".so", QK_TRANSPORT_FILE_ZH_CN ".so"},
    {QK_IDS_LIBRARY, QK_LIBRARY_FILE ".so", QK_LIBRARY_FILE_ZH_CN ".so"},
    {QK_IDS_CONFIGURATION, QK_CONFIGURATION_FILE ".dat", QK_CONFIGURATION_FILE_ZH_CN ".dat"},
};

/// From the environment, since the host need not have called setlocale and the locale need not be installed.
std::string_view messageLocale() noexcept
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* locale = std::getenv(variable); locale && *locale)
            return locale;
    }
    return {};
}

}  // namespace

std::string stringResource(unsigned id)
{
    const std::string_view locale = messageLocale();
    const bool isSimplifiedChinese = locale.starts_with("zh_CN") || locale.starts_with("zh_SG");
    for (const StringRow& row : kStrings) {
        if (row.id == id)
            return isSimplifiedChinese ? row.simplifiedChinese : row.standard;
    }
    return {};
}

}  // namespace qk::platform
