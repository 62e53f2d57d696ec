#include "base/Transport.h"

namespace qk {
namespace {

constinit TransportTable g_transport;

}  // namespace

bool bindTransport(const platform::Module& library) noexcept
{
    TransportTable table;
    const bool canConnect = table.VXConnectDev.bind(library, "VXConnectDev");
    table.VXDisconnectDev.bind(library, "VXDisconnectDev");
    table.VXBeginTransaction.bind(library, "VXBeginTransaction");
    table.VXEndTransaction.bind(library, "VXEndTransaction");
    table.VXWaitForDevEvent.bind(library, "VXWaitForDevEvent");
    table.VXGetDevState.bind(library, "VXGetDevState");
    const bool canList = table.VXListReaders.bind(library, "VXListReaders");
    table.VXReset.bind(library, "VXReset");
    table.VXGetSerialNum.bind(library, "VXGetSerialNum");
    table.VXTransmit.bind(library, "VXTransmit");
    table.VXGetATR.bind(library, "VXGetATR");
    table.VXSetDevChgFunc.bind(library, "VXSetDevChgFunc");
    table.VXSetDevChgFuncParam.bind(library, "VXSetDevChgFuncParam");
    table.QKGetConfigValueInt.bind(library, "QKGetConfigValueInt");
    table.QKGetConfigValueString.bind(library, "QKGetConfigValueString");
    table.QKSetConfigValueInt.bind(library, "QKSetConfigValueInt");
    table.QKSetConfigValueString.bind(library, "QKSetConfigValueString");

    if (!canConnect || !canList)
        return false;
    g_transport = table;
    return true;
}

const TransportTable& transport() noexcept
{
    return g_transport;
}

}  // namespace qk
