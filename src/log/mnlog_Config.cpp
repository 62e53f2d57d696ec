#include "log/mnlog_Config.h"

#include "log/LogText.h"
#include "log/mnlog_Output.h"
#include "platform/AnsiText.h"
#include "platform/Files.h"
#include "platform/LogFiles.h"
#include "platform/Module.h"
#include "platform/System.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <random>

namespace qk {
namespace {

constexpr const char* kSettingsFile = "mnlog.dat";
constexpr const char* kSettingsSection = "mnlogconfig";
constexpr DWORD kDefaultLevelFilter = 0x0000000F;
constexpr DWORD kDefaultOutputMethod = 0x0000000F;
constexpr DWORD kDefaultExdetail = kLogIds;

/// Of a file name, and of the settings line without its line end.
constexpr std::size_t kMaxTextLength = 259;

/// The hexadecimal digits at the front of a text, behind an optional "0x"; 0 when there are none.
DWORD parseHex(std::string_view text) noexcept
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    DWORD number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number, 16);
    return result.ec == std::errc::result_out_of_range ? std::numeric_limits<DWORD>::max() : number;
}

DWORD numberSetting(const std::string& file, const char* key, DWORD defaultValue)
{
    const auto text = platform::iniValue(file, kSettingsSection, key);
    return text ? parseHex(*text) : defaultValue;
}

std::string mnlog_GetExeBaseName()
{
    constexpr std::size_t kMaxLength = 10;
    const std::string path = platform::hostProgramPath();
    const std::string name = path.substr(path.rfind(platform::kPathSeparator) + 1);

    // Half a character would make a file name that Windows refuses.
    return std::string{platform::wholeCharacters(name.substr(0, name.find('.')), kMaxLength)};
}

/// The generator is our own, since rand() belongs to the host. Its seed is finer than the second in the file
/// name, or a second load within that second would replace the log of the first.
DWORD randomNumber() noexcept
{
    constexpr DWORD kLimit = 100000;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::minstd_rand{static_cast<std::minstd_rand::result_type>(now)}() % kLimit;
}

std::string mnlog_MakeLogFileName()
{
    const SYSTEMTIME now = platform::localTime();
    LogText name;
    if (const std::string resource = platform::logNameResource(); !resource.empty())
        name.format("mnlog%s%04d", {resource, now.wYear});
    else
        name.format("mnlog%s%d_%d_%d",
                    {mnlog_GetExeBaseName(), randomNumber(), platform::processId(), now.wYear});
    name.format("-%02d-%02d_%02d-%02d-%02d.log", {now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
    name.cutTo(kMaxTextLength);
    return name.c_str();
}

}  // namespace

mnlog_Config::mnlog_Config()
{
    const std::string file = platform::joinPath(platform::systemFolder(), kSettingsFile);
    levelFilter_ = numberSetting(file, "levelfilter", kDefaultLevelFilter);
    outputMethod_ = numberSetting(file, "outputmethod", kDefaultOutputMethod);
    exdetail_ = numberSetting(file, "exdetail", kDefaultExdetail);
    const auto folder = platform::iniValue(file, kSettingsSection, "outputpath");

    if (!OpenLogFile(NormalizeOutputPath(folder ? *folder : platform::defaultLogFolder())))
        outputPath_.clear();
    LogSettings();
}

/// A first component that starts with a dot, even "..", stands for the current folder.
std::string mnlog_Config::NormalizeOutputPath(const std::string& folder)
{
    if (!folder.starts_with('.'))
        return folder;
    const auto end = folder.find(platform::kPathSeparator);
    return platform::joinPath(platform::currentFolder(), end == folder.npos ? "" : folder.substr(end + 1));
}

bool mnlog_Config::OpenLogFile(const std::string& configuredFolder)
{
    constexpr std::string_view kProbe = "test writ";
    const std::string name = mnlog_MakeLogFileName();

    const bool hostIsBrowser = name.find("iexplore") != name.npos;
    if (hostIsBrowser && createIn(platform::protectedModeFolder(), name))
        return true;
    if (platform::ensureFolder(configuredFolder) && createIn(configuredFolder, name, kProbe))
        return true;
    if (const std::string folder = platform::defaultLogFolder();
        platform::ensureFolder(folder) && createIn(folder, name))
        return true;
    return createIn(platform::temporaryFolder(), name) || createIn(platform::internetCacheFolder(), name);
}

bool mnlog_Config::createIn(const std::string& folder, const std::string& name, std::string_view probe)
{
    outputPath_ = platform::joinPath(folder, name);
    return !outputPath_.empty() && platform::createLogFile(outputPath_, probe);
}

void mnlog_Config::LogSettings() const noexcept
{
    LogText line;
    line.format("LevelFilter:%d, OutputPath:%s, OutputMethod:%d, Exdetail:%d",
                {levelFilter_, outputPath_, outputMethod_, exdetail_});
    line.cutTo(kMaxTextLength);
    line.append(kLogLineEnd);
    mnlog_WriteOut(outputMethod_, outputPath_, line.c_str());
}

}  // namespace qk
