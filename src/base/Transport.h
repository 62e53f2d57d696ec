// The transport function table.
#pragma once

#include "platform/Module.h"

#include <qk/results.h>
#include <qk/transport.h>

namespace qk {

/// One function of the transport library. Calling one that is absent gives a result code.
template <class Function>
class TransportEntry {
public:
    /// Says whether the library exports the function.
    bool bind(const platform::Module& library, const char* name) noexcept
    {
        function_ = library.find<Function>(name);
        codeWhenAbsent_ = QK_ERR_NOT_SUPPORTED;
        return function_ != nullptr;
    }

    DWORD operator()(auto... arguments) const
    {
        return function_ ? function_(arguments...) : codeWhenAbsent_;
    }

private:
    Function* function_ = nullptr;
    DWORD codeWhenAbsent_ = QK_ERR_TRANSPORT_LOAD;
};

struct TransportTable {
    TransportEntry<decltype(::VXConnectDev)> VXConnectDev;
    TransportEntry<decltype(::VXDisconnectDev)> VXDisconnectDev;
    TransportEntry<decltype(::VXBeginTransaction)> VXBeginTransaction;
    TransportEntry<decltype(::VXEndTransaction)> VXEndTransaction;
    TransportEntry<decltype(::VXWaitForDevEvent)> VXWaitForDevEvent;
    TransportEntry<decltype(::VXGetDevState)> VXGetDevState;
    TransportEntry<decltype(::VXListReaders)> VXListReaders;
    TransportEntry<decltype(::VXReset)> VXReset;
    TransportEntry<decltype(::VXGetSerialNum)> VXGetSerialNum;
    TransportEntry<decltype(::VXTransmit)> VXTransmit;
    TransportEntry<decltype(::VXGetATR)> VXGetATR;
    TransportEntry<decltype(::VXSetDevChgFunc)> VXSetDevChgFunc;
    TransportEntry<decltype(::VXSetDevChgFuncParam)> VXSetDevChgFuncParam;
    TransportEntry<decltype(::QKGetConfigValueInt)> QKGetConfigValueInt;
    TransportEntry<decltype(::QKGetConfigValueString)> QKGetConfigValueString;
    TransportEntry<decltype(::QKSetConfigValueInt)> QKSetConfigValueInt;
    TransportEntry<decltype(::QKSetConfigValueString)> QKSetConfigValueString;
};

/// Fills the table, once, at start-up. Without a required function it stays empty and the result is false.
bool bindTransport(const platform::Module& library) noexcept;

const TransportTable& transport() noexcept;

}  // namespace qk
