#include "sim/Control.h"

#include <stdexcept>
#include <thread>

namespace qk::sim {
namespace {

/// A sleep ends late, and so does a yield on a busy machine, so the last stretch is spent spinning.
void waitExactly(std::chrono::microseconds delay)
{
    constexpr std::chrono::microseconds kOvershoot{300};
    const auto end = std::chrono::steady_clock::now() + delay;
    std::this_thread::sleep_for(delay - kOvershoot);
    while (std::chrono::steady_clock::now() < end) {
    }
}

template <class Function>
void call(const platform::Module& transport, const char* name, auto... arguments)
{
    Function* function = transport.find<Function>(name);
    if (!function || function(arguments...) != ERROR_SUCCESS)
        throw std::runtime_error{std::string{"the transport is no working simulator: "} + name};
}

}  // namespace

Reader::Reader(Folder& folder, std::size_t index) : folder_{&folder}, index_{index}
{
    Folder::Lock lock{folder};
    lock.provideReader(index);
    name_ = lock.rack().readers[index].name;
}

void Reader::insert(const Profile& profile)
{
    Folder::Lock{*folder_}.insert(index_, Card{profile});
}

void Reader::remove()
{
    Folder::Lock{*folder_}.remove(index_);
}

void Reader::putBack()
{
    Folder::Lock lock{*folder_};
    lock.insert(index_, lock.card(index_));
}

Card Reader::card() const
{
    return Folder::Lock{*folder_}.card(index_);
}

void Reader::restore(const Card& card)
{
    Folder::Lock{*folder_}.store(index_, card);
}

void Reader::answer(Answer answer)
{
    Folder::Lock lock{*folder_};
    Card changed = lock.card(index_);
    changed.session.display.answer = answer;
    lock.store(index_, std::move(changed));
}

Control::Control(const std::filesystem::path& transport)
    : transport_{transport.string()}, folder_{transport.parent_path()}
{
    // This is a use of the transport, so it keeps every event that the readers cause from now on.
    pendingEvents();
    call<decltype(SimSetExchangeHook)>(transport_, "SimSetExchangeHook", &onExchange, this);
    call<decltype(SimSetReplyHook)>(transport_, "SimSetReplyHook", &onReply, this);
}

Control::~Control()
{
    transport_.find<decltype(SimSetExchangeHook)>("SimSetExchangeHook")(nullptr, nullptr);
    transport_.find<decltype(SimSetReplyHook)>("SimSetReplyHook")(nullptr, nullptr);
}

Reader Control::reader(std::size_t index)
{
    return Reader{folder_, index};
}

std::size_t Control::pendingEvents() const
{
    DWORD count = 0;
    call<decltype(SimCountEvents)>(transport_, "SimCountEvents", &count);
    return count;
}

void Control::setDelay(std::chrono::microseconds delay)
{
    const std::scoped_lock guard{mutex_};
    meddling_.delay = delay;
}

void Control::failExchange(std::size_t number, Fate fate)
{
    const std::scoped_lock guard{mutex_};
    meddling_.exchangesUntilFailure = number;
    meddling_.failure = fate;
}

bool Control::failurePending() const
{
    const std::scoped_lock guard{mutex_};
    return meddling_.exchangesUntilFailure > 0;
}

void Control::beforeExchange(std::function<void(View)> action)
{
    const std::scoped_lock guard{mutex_};
    meddling_.action = std::make_shared<std::function<void(View)>>(std::move(action));
}

void Control::afterExchange(std::function<void(View)> action)
{
    const std::scoped_lock guard{mutex_};
    meddling_.afterAction = std::make_shared<std::function<void(View)>>(std::move(action));
}

void Control::startRecording()
{
    const std::scoped_lock guard{mutex_};
    meddling_.record.emplace();
}

std::vector<Bytes> Control::recorded(const Reader& reader) const
{
    const std::scoped_lock guard{mutex_};
    if (!meddling_.record)
        throw std::logic_error{"nothing is being recorded"};
    std::vector<Bytes> apdus;
    for (const Sent& sent : *meddling_.record) {
        if (sent.reader == reader.name())
            apdus.push_back(sent.apdu);
    }
    return apdus;
}

void Control::leaveExchangesAlone()
{
    const std::scoped_lock guard{mutex_};
    meddling_ = {};
}

Fate QKAPI Control::onExchange(const char* reader, const BYTE* command, DWORD length, void* context) noexcept
{
    Control& control = *static_cast<Control*>(context);
    const View apdu{command, length};

    std::unique_lock guard{control.mutex_};
    Meddling& meddling = control.meddling_;
    if (meddling.record)
        meddling.record->push_back({reader, copyOf(apdu)});
    const bool fails = meddling.exchangesUntilFailure > 0 && --meddling.exchangesUntilFailure == 0;
    const Fate fate = fails ? meddling.failure : Fate::carried;
    const auto action = meddling.action;
    const auto delay = meddling.delay;
    guard.unlock();

    if (action && *action)
        (*action)(apdu);
    if (delay.count() > 0)
        waitExactly(delay);
    return fate;
}

void QKAPI Control::onReply(const char* /*reader*/, const BYTE* command, DWORD length, void* context) noexcept
{
    Control& control = *static_cast<Control*>(context);
    std::unique_lock guard{control.mutex_};
    const auto action = control.meddling_.afterAction;
    guard.unlock();
    if (action && *action)
        (*action)(View{command, length});
}

}  // namespace qk::sim
