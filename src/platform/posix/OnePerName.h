#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace qk::platform {

/// A reference to the one Object that this process has for a name. The first reference makes the object from
/// the name and further arguments, and the last one ends it.
///
/// An Object has `memory()`, its NamedMemory, and `vacate()`, which says whether it may end now. One that may
/// not stays until its name is used again.
template <class Object>
class OnePerName {
public:
    explicit OnePerName(const std::string& name, auto... arguments)
    {
        const std::scoped_lock guard{listLock};
        entry_ = find(name);
        if (!entry_) {
            entry_ = new Entry{name, Object{name, arguments...}};
            entry_->next = std::exchange(firstEntry, entry_);
            existed_ = entry_->object.memory().existed();
        }
        ++entry_->references;
    }

    ~OnePerName()
    {
        const std::scoped_lock guard{listLock};
        if (--entry_->references != 0 || !entry_->object.vacate())
            return;
        Entry** link = &firstEntry;
        while (*link != entry_)
            link = &(*link)->next;
        *link = entry_->next;
        delete entry_;
    }

    OnePerName(const OnePerName&) = delete;
    OnePerName& operator=(const OnePerName&) = delete;

    Object* operator->() const noexcept { return &entry_->object; }

    /// Whether this process or another had the object before.
    bool existed() const noexcept { return existed_; }

private:
    struct Entry {
        std::string name;
        Object object;
        unsigned references = 0;
        Entry* next = nullptr;
    };

    /// An object whose memory could not be had is never handed out again.
    static Entry* find(const std::string& name) noexcept
    {
        Entry* entry = firstEntry;
        while (entry && !(entry->name == name && entry->object.memory().data()))
            entry = entry->next;
        return entry;
    }

    // Neither has a destructor, so a reference in any static object may end after them.
    static constinit inline std::mutex listLock;
    static constinit inline Entry* firstEntry = nullptr;

    Entry* entry_;
    bool existed_ = true;
};

}  // namespace qk::platform
