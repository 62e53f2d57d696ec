#include "core/Fun_Global_Sections.h"

#include "platform/CriticalSection.h"

#include <map>
#include <mutex>

namespace qk {

using platform::SharedSection;

namespace {

platform::CriticalSection g_keptLock;
platform::CriticalSection g_copyLock;

}  // namespace

SharedSection obtainSection(const Tracer& tracer, const std::string& name, const SectionAttempt& first,
                            const SectionAttempt& second, IfNotOurs ifNotOurs)
{
    SharedSection section = first(name);
    if (!section)
        tracer.traceNumber("GetLastError = %d , 0x%08x", section.systemError());
    const bool trySuffix =
        section.failure() == SharedSection::Failure::accessDenied ||
        (section.failure() == SharedSection::Failure::notOurs && ifNotOurs == IfNotOurs::trySuffix);
    if (!trySuffix)
        return section;

    section = second(name + kLowIntegritySuffix);
    if (!section)
        tracer.traceNumber("GetLastError 2 = %d , 0x%08x", section.systemError());
    return section;
}

void keepSection(const std::string& name, SharedSection section)
{
    // Never destroyed: other processes count on these sections even after this one has unloaded the library.
    static auto& kept = *new std::map<std::string, SharedSection>;
    const std::scoped_lock lock{g_keptLock};
    kept.insert_or_assign(name, std::move(section));
}

void copyShared(ByteSpan target, ByteView source)
{
    const std::scoped_lock lock{g_copyLock};
    copyInto(target, source);
}

void accessShared(const std::function<void()>& access)
{
    const std::scoped_lock lock{g_copyLock};
    access();
}

}  // namespace qk
