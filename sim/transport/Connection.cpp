#include "sim/transport/Connection.h"

#include "sim/Simulator.h"
#include "sim/commands/Dispatch.h"

#include <thread>

namespace qk::sim {
namespace {

using platform::SharedSection;

constexpr std::chrono::milliseconds kPauseBetweenTries{1};

}  // namespace

Connection::Connection(std::shared_ptr<Folder> folder, std::string_view readerName)
    : folder_{std::move(folder)}, readerName_{readerName}
{
    Folder::Lock lock{*folder_};
    const Rack rack = lock.rack();
    reader_ = rack.indexOf(readerName);
    if (!rack.readers[reader_].present)
        throw Failure{kErrNoToken};
    insertion_ = rack.readers[reader_].insertions;

    const Profile profile = lock.card(reader_).profile;
    context_.dwDevKind = profile.deviceKind;
    std::ranges::copy(profile.serial, context_.byDevId);
    context_.dwCosVersion = profile.version;
    context_.dwDevFlag = profile.deviceFlag;
    context_.dwDevAttr1 = profile.attribute1;
    context_.dwDevAttr2 = profile.attribute2;
}

Slot& Connection::ownSlot(Rack& rack) const
{
    Slot& slot = rack.readers.at(reader_);
    if (!slot.present || slot.insertions != insertion_)
        throw Failure{kErrRemoved};
    return slot;
}

/// A claim on a token that has been pulled out holds nobody up.
std::string Connection::claimName() const
{
    return readerName_ + " transaction " + std::to_string(insertion_);
}

bool Connection::mayProceed(Folder::Lock& lock)
{
    Rack rack = lock.rack();
    Slot& slot = ownSlot(rack);
    if (claim_ || !slot.claimed)
        return true;
    if (SharedSection::open(claimName()))
        return false;
    slot.claimed = false;
    lock.store(std::move(rack));
    return true;
}

template <class Work>
auto Connection::inTurn(Work work)
{
    for (;; std::this_thread::sleep_for(kPauseBetweenTries)) {
        Folder::Lock lock{*folder_};
        if (mayProceed(lock))
            return work(lock);
    }
}

Serial Connection::serial()
{
    Folder::Lock lock{*folder_};
    Rack rack = lock.rack();
    ownSlot(rack);
    return lock.card(reader_).profile.serial;
}

Reply Connection::transmit(View apdu)
{
    return inTurn([&](Folder::Lock& lock) {
        Card card = lock.card(reader_);
        Reply reply = execute(card, apdu);
        lock.store(reader_, std::move(card));
        return reply;
    });
}

void Connection::reset()
{
    inTurn([this](Folder::Lock& lock) {
        Card card = lock.card(reader_);
        card.session = {};
        lock.store(reader_, std::move(card));
    });
}

void Connection::beginTransaction()
{
    inTurn([this](Folder::Lock& lock) {
        SharedSection claim = SharedSection::create(claimName(), SharedSection::Security::standard);
        if (!claim)
            throw Failure{kErrSystem};
        Rack rack = lock.rack();
        ownSlot(rack).claimed = true;
        lock.store(std::move(rack));
        claim_ = std::move(claim);
    });
}

void Connection::endTransaction()
{
    Folder::Lock lock{*folder_};
    claim_.reset();
    Rack rack = lock.rack();
    ownSlot(rack);
}

}  // namespace qk::sim
