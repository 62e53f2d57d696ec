// A test's hands on the simulator (target qk_sim_control). What cannot be done throws.
#pragma once

#include "platform/Module.h"
#include "sim/Simulator.h"
#include "sim/store/Folder.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qk::sim {

/// A reader and its token. Every process sees what is done here.
class Reader {
public:
    const std::string& name() const { return name_; }

    /// Puts a blank token in, after pulling out any other.
    void insert(const Profile& profile = {});

    /// Pulls the token out, if there is one. The reader stays listed.
    void remove();

    /// Puts the last token back, with its content and without its session; pulls it out first if need be.
    void putBack();

    /// A snapshot of the whole token, to look at or to restore.
    Card card() const;

    /// Gives the token that state, security level included, with no event and with handles left valid. The
    /// library's caches know nothing of it.
    void restore(const Card& card);

    /// What the holder sees.
    Display display() const { return card().session.display; }

    /// The holder's answer to what is shown now. It stands until another message is shown.
    void confirm() { answer(Answer::confirmed); }
    void refuse() { answer(Answer::refused); }

private:
    friend class Control;
    Reader(Folder& folder, std::size_t index);
    void answer(Answer answer);

    Folder* folder_;
    std::size_t index_;
    std::string name_;
};

/// The readers, and the exchanges of this process with any of them. A process has one such object at a time,
/// which any thread may use.
class Control {
public:
    /// Takes the file that the library loads as its transport.
    explicit Control(const std::filesystem::path& transport);
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    /// Adds empty readers up to that one. The library only connects to those that existed at its process's
    /// first connection.
    Reader reader(std::size_t index);

    /// How often QKWaitForDevEvent would return without waiting.
    std::size_t pendingEvents() const;

    /// Makes every exchange take that much longer.
    void setDelay(std::chrono::microseconds delay);

    /// Makes one exchange fail with kErrLost: the next for 1, the one after it for 2, and so on.
    void failExchange(std::size_t number, Fate fate = Fate::commandLost);

    /// Whether that exchange is still to come. A sweep is complete when an operation leaves it so.
    bool failurePending() const;

    /// Runs a function before each exchange, on the thread that sends it: to answer as the holder at some
    /// poll, say, or to pull the token out in the middle of an operation. It may not throw.
    void beforeExchange(std::function<void(View apdu)> action);

    /// Runs a function after each exchange that the card has done, before the sender sees the reply.
    void afterExchange(std::function<void(View apdu)> action);

    /// Forgets the recorded commands and records from now on, including those that are made to fail.
    void startRecording();
    std::vector<Bytes> recorded(const Reader& reader) const;

    /// Ends the delay, the failure, the function and the recording.
    void leaveExchangesAlone();

private:
    struct Sent {
        std::string reader;
        Bytes apdu;
    };
    struct Meddling {
        std::chrono::microseconds delay{};
        std::size_t exchangesUntilFailure = 0;
        Fate failure = Fate::carried;
        std::shared_ptr<std::function<void(View)>> action;
        std::shared_ptr<std::function<void(View)>> afterAction;
        std::optional<std::vector<Sent>> record;
    };

    static Fate QKAPI onExchange(const char* reader, const BYTE* command, DWORD length,
                                 void* context) noexcept;
    static void QKAPI onReply(const char* reader, const BYTE* command, DWORD length, void* context) noexcept;

    platform::Module transport_;
    Folder folder_;
    mutable std::mutex mutex_;
    Meddling meddling_;
};

}  // namespace qk::sim
