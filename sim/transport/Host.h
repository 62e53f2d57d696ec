#pragma once

#include "sim/Simulator.h"
#include "sim/transport/Connection.h"

namespace qk::sim {

/// How often a process that waits for events looks for them.
constexpr std::chrono::milliseconds kEventPeriod{10};

/// What the transport keeps for the process that has loaded it.
class Host {
public:
    /// It is never destroyed, since threads of the process may be inside the transport when it exits.
    static Host& instance();

    /// Opened on first use, from when on events are kept for this process.
    std::shared_ptr<Folder> folder();

    /// Closes the folder as soon as nothing uses it.
    void releaseFolder() noexcept;

    HANDLE connect(std::string_view readerName);
    void disconnect(HANDLE handle);
    std::shared_ptr<Connection> connection(HANDLE handle);

    /// The index of the first event that this process has not been told. The folder's lock guards it.
    std::size_t& nextEvent(const Folder::Lock& /*lock*/) { return *nextEvent_; }

    void setHook(ExchangeHook* hook, void* context);
    Fate fateOf(const Connection& connection, View apdu);
    void setReplyHook(ReplyHook* hook, void* context);
    void replied(const Connection& connection, View apdu);

private:
    template <class Function>
    struct Hook {
        Function* function = nullptr;
        void* context = nullptr;
    };

    /// A copy taken under the lock, so that the hook runs with none held.
    template <class Function>
    Hook<Function> current(const Hook<Function>& hook)
    {
        const std::scoped_lock guard{mutex_};
        return hook;
    }

    std::mutex mutex_;
    std::shared_ptr<Folder> folder_;
    std::optional<std::size_t> nextEvent_;
    std::map<HANDLE, std::shared_ptr<Connection>> connections_;
    Hook<ExchangeHook> exchangeHook_;
    Hook<ReplyHook> replyHook_;
};

}  // namespace qk::sim
