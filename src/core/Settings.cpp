#include "core/Settings.h"

#include "base/Conversions.h"
#include "base/Failure.h"
#include "log/mnlog.h"
#include "platform/Files.h"
#include "platform/Module.h"

namespace qk::settings {
namespace {

constexpr const char* kDefaultPinKey = "DefaultPin";
constexpr const char* kFileName = "TZA00001.ini";

/// The file that the settings come from: the one in the library's folder, else the one in the system
/// folder. Both folders are searched anew for each setting.
class SettingsFile {
public:
    SettingsFile()
    {
        for (const std::string& folder : folders_) {
            if (std::string path = platform::joinPath(folder, kFileName);
                !folder.empty() && platform::fileExists(path)) {
                path_ = std::move(path);
                return;
            }
        }
    }

    std::optional<SecretText> value(const char* key) const
    {
        std::optional<std::string> value =
            path_ ? platform::iniValue(*path_, "Secrets", key) : std::optional<std::string>{};
        if (!value)
            return std::nullopt;
        std::string& text = *value;
        const WipeAtExit plainCopy{{reinterpret_cast<BYTE*>(text.data()), text.size()}};
        return SecretText{text};
    }

    /// Says which file was read, or that there was none; never what it holds.
    [[noreturn]] void refuse(const char* key) const
    {
        const Tracer tracer{"refuseSetting"};  // the name that the line has always had
        if (path_)
            tracer.traceAt(MNLOG_LEVEL::error, "%s: %s is missing or malformed", *path_, key);
        else
            tracer.traceAt(MNLOG_LEVEL::error, "%s: %s is missing, since neither %s nor %s holds that file",
                           kFileName, key, nameOf(folders_[0]), nameOf(folders_[1]));
        fail(QK_ERR_GENERAL);
    }

private:
    static std::string_view nameOf(const std::string& folder)
    {
        return folder.empty() ? "(an unknown folder)" : std::string_view{folder};
    }

    std::array<std::string, 2> folders_{platform::QK_GetModuleDir(), platform::systemFolder()};
    std::optional<std::string> path_;
};

SecretText textSetting(const SettingsFile& file, const char* key, std::size_t length)
{
    std::optional<SecretText> text = file.value(key);
    if (!text || text->view().size() != length)
        file.refuse(key);
    return std::move(*text);
}

template <std::size_t size>
Secret<size> hexSetting(const char* key)
{
    const SettingsFile file;
    Secret<size> bytes;
    if (!QK_HexToBin(textSetting(file, key, 2 * size).view(), bytes))
        file.refuse(key);
    return bytes;
}

}  // namespace

SecretText::SecretText(std::string_view text) : bytes_(text.size() + 1)
{
    copyInto(bytes_, bytesOf(text));
}

bool hasDefaultPin()
{
    const std::optional<SecretText> pin = SettingsFile{}.value(kDefaultPinKey);
    return pin && !pin->view().empty();
}

SecretText defaultPin()
{
    const SettingsFile file;
    SecretText pin = textSetting(file, kDefaultPinKey, 6);
    if (pin.view().find_first_not_of("0123456789") != std::string_view::npos)
        file.refuse(kDefaultPinKey);
    return pin;
}

SecretText defaultSoPinSeed()
{
    return SecretText{textSetting(SettingsFile{}, "DefaultSoPinSeed", 20).view().substr(0, 15)};
}

SecretText secondSeed()
{
    return textSetting(SettingsFile{}, "SecondSeed", 11);
}

Secret<16> defaultDeviceAuthKey()
{
    return hexSetting<16>("DeviceAuthKey");
}

Secret<12> masterKeyConstant()
{
    return hexSetting<12>("MasterKeyConstant");
}

}  // namespace qk::settings
