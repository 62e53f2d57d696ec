// Named objects, and other threads and processes that use them.
#pragma once

#include "platform/NamedMutex.h"
#include "platform/SharedSection.h"
#include "support/Process.h"

#include <future>

namespace qk::test {

using platform::NamedMutex;
using platform::SharedSection;

/// A name that test programs running at the same time do not share.
inline std::string ownName(const std::string& name)
{
    return name + " of test " + std::to_string(processId());
}

inline NamedMutex mutexNamed(const std::string& name)
{
    return NamedMutex{name, NamedMutex::Security::open};
}

inline SharedSection sectionNamed(const std::string& name)
{
    return SharedSection::create(name, SharedSection::Security::standard);
}

/// Whether another thread, with an object of its own, can take the mutex now.
inline bool isFree(const std::string& name)
{
    const auto tryIt = [&] {
        NamedMutex mutex = mutexNamed(name);
        const bool taken = mutex.tryLockFor({});
        mutex.unlock();
        return taken;
    };
    return std::async(std::launch::async, tryIt).get();
}

/// Holds the mutex and the section of a name, whose first byte it sets to 1, until its parent speaks.
inline int holdBoth(const Arguments& arguments)
{
    NamedMutex mutex = mutexNamed(arguments.at(0) + " mutex");
    SharedSection section = sectionNamed(arguments.at(0) + " section");
    section.map(SharedSection::Access::write)[0] = 1;
    tellParent(mutex.lock() ? "holding" : "failed");
    hearParent();
    mutex.unlock();
    return 0;
}
inline const Role kHolder{"holder", holdBoth};

}  // namespace qk::test
