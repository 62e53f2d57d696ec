// The exports that list readers and tell of insertions and removals.
#include "sim/transport/Edge.h"
#include "sim/transport/Host.h"
#include "sim/transport/Watcher.h"

#include <thread>

using namespace qk::sim;

namespace {

/// What a list length of 0 stands for.
constexpr DWORD kDefaultListSize = 1024;

Rack currentRack()
{
    return Folder::Lock{*Host::instance().folder()}.rack();
}

/// An event whose name does not fit stays for the next call.
bool takeEvent(Folder& folder, char* name, DWORD* nameLength, DWORD* kind)
{
    Folder::Lock lock{folder};
    const Rack rack = lock.rack();
    std::size_t& next = Host::instance().nextEvent(lock);
    if (next >= rack.events.size())
        return false;
    const Event event = rack.events[next];
    copyOut(withTerminator(rack.readers.at(event.reader).name), name, nameLength);
    *kind = event.kind;
    ++next;
    return true;
}

std::string nameOrEmpty(const void* name)
{
    return name ? static_cast<const char*>(name) : "";
}

}  // namespace

DWORD QKAPI VXListReaders(char* pszNames, DWORD* pdwNamesLen, DWORD* pdwReaderNum)
{
    return guarded({pdwNamesLen, pdwReaderNum}, [&] {
        const Rack rack = currentRack();
        Bytes names;
        for (const Slot& slot : rack.readers)
            append(names, withTerminator(slot.name));
        names.push_back(0);

        if (*pdwNamesLen == 0)
            *pdwNamesLen = kDefaultListSize;
        copyOut(names, pszNames, pdwNamesLen);
        *pdwReaderNum = static_cast<DWORD>(rack.readers.size());
    });
}

DWORD QKAPI VXGetDevState(const char* szReaderName, DWORD* pdwState)
{
    return guarded({szReaderName, pdwState}, [&] {
        const Rack rack = currentRack();
        *pdwState = rack.readers[rack.indexOf(szReaderName)].present ? QK_STATE_PRESENT : QK_STATE_EMPTY;
    });
}

DWORD QKAPI VXWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent)
{
    return guarded({szDevName, pdwDevNameLen, pdwEvent}, [&] {
        const auto folder = Host::instance().folder();
        while (!takeEvent(*folder, szDevName, pdwDevNameLen, pdwEvent))
            std::this_thread::sleep_for(kEventPeriod);
    });
}

DWORD QKAPI SimCountEvents(DWORD* pdwCount)
{
    return guarded({pdwCount}, [&] {
        const auto folder = Host::instance().folder();
        Folder::Lock lock{*folder};
        *pdwCount = static_cast<DWORD>(lock.rack().events.size() - Host::instance().nextEvent(lock));
    });
}

DWORD QKAPI VXSetDevChgFunc(const char* szReaderName, void* pArg2, void* pArg3, void* /*pArg4*/,
                            void* /*pArg5*/)
{
    return guarded({}, [&] {
        Watcher::instance().setFunction(Host::instance().folder(), nameOrEmpty(szReaderName),
                                        reinterpret_cast<DeviceChangeFunction*>(pArg2), pArg3);
    });
}

DWORD QKAPI VXSetDevChgFuncParam(void* pArg1, void* pArg2, void* /*pArg3*/, void* /*pArg4*/)
{
    return guarded({}, [&] { Watcher::instance().setContext(nameOrEmpty(pArg1), pArg2); });
}
