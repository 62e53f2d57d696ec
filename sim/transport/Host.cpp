#include "sim/transport/Host.h"

#include "platform/Module.h"

namespace qk::sim {
namespace {

/// Without it, every unloading would leave the folder's files open.
struct AtUnload {
    ~AtUnload() { Host::instance().releaseFolder(); }
} const g_atUnload;

}  // namespace

Host& Host::instance()
{
    alignas(Host) static std::byte room[sizeof(Host)];
    static Host* const host = new (room) Host;
    return *host;
}

std::shared_ptr<Folder> Host::folder()
{
    const std::scoped_lock guard{mutex_};
    if (!folder_) {
        auto opened = std::make_shared<Folder>(platform::QK_GetModuleDir());
        if (!nextEvent_)
            nextEvent_ = Folder::Lock{*opened}.rack().events.size();
        folder_ = std::move(opened);
    }
    return folder_;
}

void Host::releaseFolder() noexcept
{
    // At exit, Windows has ended the other threads, and one of them may have held the mutex.
    if (const std::unique_lock guard{mutex_, std::try_to_lock})
        folder_.reset();
}

HANDLE Host::connect(std::string_view readerName)
{
    const auto opened = std::make_shared<Connection>(folder(), readerName);
    const std::scoped_lock guard{mutex_};
    connections_[opened->handle()] = opened;
    return opened->handle();
}

void Host::disconnect(HANDLE handle)
{
    const std::scoped_lock guard{mutex_};
    if (connections_.erase(handle) == 0)
        throw Failure{ERROR_INVALID_HANDLE};
}

std::shared_ptr<Connection> Host::connection(HANDLE handle)
{
    const std::scoped_lock guard{mutex_};
    const auto open = connections_.find(handle);
    if (open == connections_.end())
        throw Failure{ERROR_INVALID_HANDLE};
    return open->second;
}

void Host::setHook(ExchangeHook* hook, void* context)
{
    const std::scoped_lock guard{mutex_};
    exchangeHook_ = {hook, context};
}

Fate Host::fateOf(const Connection& connection, View apdu)
{
    const Hook<ExchangeHook> hook = current(exchangeHook_);
    if (!hook.function)
        return Fate::carried;
    return hook.function(connection.readerName().c_str(), apdu.data(), static_cast<DWORD>(apdu.size()),
                         hook.context);
}

void Host::setReplyHook(ReplyHook* hook, void* context)
{
    const std::scoped_lock guard{mutex_};
    replyHook_ = {hook, context};
}

void Host::replied(const Connection& connection, View apdu)
{
    const Hook<ReplyHook> hook = current(replyHook_);
    if (hook.function)
        hook.function(connection.readerName().c_str(), apdu.data(), static_cast<DWORD>(apdu.size()),
                      hook.context);
}

}  // namespace qk::sim
