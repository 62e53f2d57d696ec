#pragma once

#include "sim/Simulator.h"
#include "sim/store/Folder.h"

#include <memory>

namespace qk::sim {

/// Calls the registered functions, from a thread that runs while there are any. An empty name stands for all
/// readers.
class Watcher {
public:
    /// It is never destroyed, since its thread may outlast the process's static objects.
    static Watcher& instance();

    void setFunction(const std::shared_ptr<Folder>& folder, const std::string& reader,
                     DeviceChangeFunction* function, void* context);
    void setContext(const std::string& reader, void* context);

private:
    struct Listener {
        DeviceChangeFunction* function;
        void* context;
        std::size_t firstEvent;
    };

    void watch(Folder& folder, std::size_t nextEvent) noexcept;
    void tell(const std::string& listener, const Rack& rack, std::size_t event);

    /// Held during the calls, in which a function may register or end another.
    std::recursive_mutex mutex_;
    std::map<std::string, Listener> listeners_;
    bool watching_ = false;
};

}  // namespace qk::sim
