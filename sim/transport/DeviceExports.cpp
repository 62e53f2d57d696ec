// The exports that work on a connection.
#include "sim/transport/Edge.h"
#include "sim/transport/Host.h"

using namespace qk::sim;

namespace {

/// Direct convention, T=0, and the serial as the eight historical bytes.
Bytes answerToReset(Connection& connection)
{
    return join({Bytes{0x3B, 0x08}, connection.serial()});
}

}  // namespace

DWORD QKAPI VXConnectDev(const char* szDevName, HANDLE* phDev)
{
    return guarded({szDevName, phDev}, [&] { *phDev = Host::instance().connect(szDevName); });
}

DWORD QKAPI VXDisconnectDev(HANDLE hDev)
{
    return guarded({}, [&] { Host::instance().disconnect(hDev); });
}

DWORD QKAPI VXBeginTransaction(HANDLE hDev)
{
    return guarded({}, [&] { Host::instance().connection(hDev)->beginTransaction(); });
}

DWORD QKAPI VXEndTransaction(HANDLE hDev)
{
    return guarded({}, [&] { Host::instance().connection(hDev)->endTransaction(); });
}

DWORD QKAPI VXReset(HANDLE hDev, BYTE* pbAtr, DWORD* pdwAtrLen)
{
    return guarded({pbAtr, pdwAtrLen}, [&] {
        const auto connection = Host::instance().connection(hDev);
        connection->reset();
        copyOut(answerToReset(*connection), pbAtr, pdwAtrLen);
    });
}

DWORD QKAPI VXGetATR(HANDLE hDev, BYTE* pbAtr, DWORD* pdwAtrLen)
{
    return guarded({pdwAtrLen},
                   [&] { copyOut(answerToReset(*Host::instance().connection(hDev)), pbAtr, pdwAtrLen); });
}

DWORD QKAPI VXGetSerialNum(HANDLE hDev, BYTE* pbSerial)
{
    return guarded({pbSerial},
                   [&] { std::ranges::copy(Host::instance().connection(hDev)->serial(), pbSerial); });
}

DWORD QKAPI VXTransmit(HANDLE hDev, const BYTE* pbCommand, DWORD dwCommandLen, BYTE* pbReply,
                       DWORD* pdwReplyLen, DWORD* pdwSW)
{
    return guarded({pbCommand, pdwReplyLen, pdwSW}, [&] {
        const View apdu{pbCommand, dwCommandLen};
        const auto connection = Host::instance().connection(hDev);
        const Fate fate = Host::instance().fateOf(*connection, apdu);
        const Reply reply = fate == Fate::commandLost ? Reply{} : connection->transmit(apdu);
        if (fate != Fate::commandLost)
            Host::instance().replied(*connection, apdu);
        if (fate != Fate::carried)
            throw Failure{kErrLost};

        copyOut(reply.data, pbReply, pdwReplyLen);
        if (!pbReply && !reply.data.empty())
            throw Failure{ERROR_NOT_ENOUGH_MEMORY};
        *pdwSW = reply.status;
    });
}

DWORD QKAPI SimSetExchangeHook(ExchangeHook* hook, void* context)
{
    return guarded({}, [&] { Host::instance().setHook(hook, context); });
}

DWORD QKAPI SimSetReplyHook(ReplyHook* hook, void* context)
{
    return guarded({}, [&] { Host::instance().setReplyHook(hook, context); });
}
