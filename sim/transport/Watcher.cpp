#include "sim/transport/Watcher.h"

#include "platform/KeepLoaded.h"
#include "sim/transport/Host.h"

#include <thread>

namespace qk::sim {

Watcher& Watcher::instance()
{
    alignas(Watcher) static std::byte room[sizeof(Watcher)];
    static Watcher* const watcher = new (room) Watcher;
    return *watcher;
}

void Watcher::setFunction(const std::shared_ptr<Folder>& folder, const std::string& reader,
                          DeviceChangeFunction* function, void* context)
{
    // Nobody can wait for the thread while the library is being unloaded, so it must never be.
    if (function && !platform::keepOwnLibraryLoaded())
        throw Failure{kErrSystem};

    const std::scoped_lock guard{mutex_};
    const Rack rack = Folder::Lock{*folder}.rack();
    if (!reader.empty())
        rack.indexOf(reader);  // fails for an unknown one
    if (!function) {
        listeners_.erase(reader);
        return;
    }

    const std::size_t nextEvent = rack.events.size();
    if (!watching_)
        std::thread{[this, folder, nextEvent] { watch(*folder, nextEvent); }}.detach();
    watching_ = true;
    listeners_[reader] = {function, context, nextEvent};
}

void Watcher::setContext(const std::string& reader, void* context)
{
    const std::scoped_lock guard{mutex_};
    const auto listener = listeners_.find(reader);
    if (listener == listeners_.end())
        throw Failure{ERROR_INVALID_PARAMETER};
    listener->second.context = context;
}

void Watcher::watch(Folder& folder, std::size_t nextEvent) noexcept
{
    for (;; std::this_thread::sleep_for(kEventPeriod)) {
        const std::scoped_lock guard{mutex_};
        watching_ = !listeners_.empty();
        if (!watching_)
            return;
        try {
            const Rack rack = Folder::Lock{folder}.rack();
            while (nextEvent < rack.events.size()) {
                const std::size_t event = nextEvent++;
                tell(rack.readers.at(rack.events[event].reader).name, rack, event);
                tell({}, rack, event);
            }
        } catch (...) {
            // Nobody is there to be told, and the next round may succeed.
        }
    }
}

void Watcher::tell(const std::string& listener, const Rack& rack, std::size_t event)
{
    const auto registered = listeners_.find(listener);
    if (registered == listeners_.end() || event < registered->second.firstEvent)
        return;
    const auto [reader, kind] = rack.events[event];
    registered->second.function(rack.readers[reader].name.c_str(), kind, registered->second.context);
}

}  // namespace qk::sim
