#include "core/Settings.h"

#include "base/Conversions.h"
#include "base/Failure.h"
#include "log/mnlog.h"
#include "platform/Files.h"
#include "platform/Module.h"

namespace qk::settings {
namespace {

constexpr const char* kDefaultPinKey = "DefaultPin";

std::optional<SecretText> readSetting(const char* key)
{
    for (const std::string& folder : {platform::QK_GetModuleDir(), platform::systemFolder()}) {
        const std::string path = platform::joinPath(folder, "TZA00001.ini");
        if (folder.empty() || !platform::fileExists(path))
            continue;

        std::optional<std::string> value = platform::iniValue(path, "Secrets", key);
        if (!value)
            break;
        std::string& text = *value;
        const WipeAtExit plainCopy{{reinterpret_cast<BYTE*>(text.data()), text.size()}};
        return SecretText{text};
    }
    return std::nullopt;
}

[[noreturn]] void refuseSetting(const char* key)
{
    Tracer{}.traceAt(MNLOG_LEVEL::error, "TZA00001.ini: %s is missing or malformed", key);
    fail(QK_ERR_GENERAL);
}

SecretText textSetting(const char* key, std::size_t length)
{
    std::optional<SecretText> text = readSetting(key);
    if (!text || text->view().size() != length)
        refuseSetting(key);
    return std::move(*text);
}

template <std::size_t size>
Secret<size> hexSetting(const char* key)
{
    Secret<size> bytes;
    if (!QK_HexToBin(textSetting(key, 2 * size).view(), bytes))
        refuseSetting(key);
    return bytes;
}

}  // namespace

SecretText::SecretText(std::string_view text) : bytes_(text.size() + 1)
{
    copyInto(bytes_, bytesOf(text));
}

bool hasDefaultPin()
{
    const std::optional<SecretText> pin = readSetting(kDefaultPinKey);
    return pin && !pin->view().empty();
}

SecretText defaultPin()
{
    SecretText pin = textSetting(kDefaultPinKey, 6);
    if (pin.view().find_first_not_of("0123456789") != std::string_view::npos)
        refuseSetting(kDefaultPinKey);
    return pin;
}

SecretText defaultSoPinSeed()
{
    return SecretText{textSetting("DefaultSoPinSeed", 20).view().substr(0, 15)};
}

SecretText secondSeed()
{
    return textSetting("SecondSeed", 11);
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
