// The configuration store. Simulator.h gives the arguments their meaning.
#include "sim/transport/Edge.h"
#include "sim/transport/Host.h"

#include <charconv>

using namespace qk::sim;

namespace {

const char* textAt(const void* argument)
{
    return static_cast<const char*>(argument);
}

auto isNamed(const void* section, const void* key)
{
    return [=](const Setting& setting) {
        return setting.section == textAt(section) && setting.key == textAt(key);
    };
}

std::string valueOf(const void* section, const void* key)
{
    const Settings settings = Folder::Lock{*Host::instance().folder()}.settings();
    const auto setting = std::ranges::find_if(settings, isNamed(section, key));
    if (setting == settings.end())
        throw Failure{kErrNoValue};
    return setting->value;
}

void setValue(const void* section, const void* key, std::string value)
{
    const auto folder = Host::instance().folder();
    Folder::Lock lock{*folder};
    Settings settings = lock.settings();
    std::erase_if(settings, isNamed(section, key));
    settings.push_back({textAt(section), textAt(key), std::move(value)});
    lock.store(std::move(settings));
}

}  // namespace

DWORD QKAPI QKGetConfigValueInt(void* pArg1, DWORD* pdwValue, void* pArg3, void* /*pArg4*/)
{
    return guarded({pArg1, pdwValue, pArg3}, [&] {
        const std::string text = valueOf(pArg1, pArg3);
        DWORD value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || *end != '\0')
            throw Failure{kErrNoValue};
        *pdwValue = value;
    });
}

DWORD QKAPI QKGetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* pArg4)
{
    return guarded({pArg1, pArg3, pArg4}, [&] {
        copyOut(withTerminator(valueOf(pArg1, pArg3)), pArg2, static_cast<DWORD*>(pArg4));
    });
}

DWORD QKAPI QKSetConfigValueInt(void* pArg1, void* pArg2, void* pArg3, void* /*pArg4*/)
{
    const auto value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pArg2));
    return guarded({pArg1, pArg3}, [&] { setValue(pArg1, pArg3, std::to_string(value)); });
}

DWORD QKAPI QKSetConfigValueString(void* pArg1, void* pArg2, void* pArg3, void* /*pArg4*/)
{
    return guarded({pArg1, pArg2, pArg3}, [&] { setValue(pArg1, pArg3, textAt(pArg2)); });
}
