/*
 * Answers the library's transport calls in memory by running commands on a simulated card and
 * handing back either its honest reply or a spoilt one. All state sits in one global object, which
 * hostileTransport exposes for setting up the card and the reader name. After expect, strikes
 * counts the answers down and tells which to spoil, and the drawn choices decide how; until then,
 * and after behave, all answers are honest. Card commands and name queries build an Answer, may
 * spoil it and pass it through deliver, which keeps the write inside the caller's buffer.
 */
#include "fuzz/HostileTransport.h"

#include "sim/Simulator.h"
#include "sim/commands/Dispatch.h"

#include <utility>

using namespace qk;
using namespace qk::test;

namespace {

constexpr BYTE kGenerateRsaKey = 0x46;
constexpr DWORD kDefaultListCapacity = 1024;

HostileTransport transport;

// An empty result means that no further answer is spoilt. Otherwise the bound is drawn first, so
// that short distances come up more often than long ones: with a bound of 6, between 0 and 5
// honest answers precede the fault.
std::optional<std::size_t> distanceToFault(Choices& choices)
{
    if (choices.below(4) == 0)
        return std::nullopt;
    return choices.below(choices.oneOf({2, 6, 16, 64}));
}

DWORD anyError(Choices& choices)
{
    return choices.oneOf({sim::kErrLost, ERROR_NOT_ENOUGH_MEMORY, QK_ERR_FILE_NOT_FOUND, QK_ERR_MF_NOT_FOUND,
                          QK_ERR_FILE_EXISTS, QK_ERR_CARD_RESPONSE, QK_ERR_SIGN_PENDING});
}

DWORD anyStatusWord(Choices& choices)
{
    // Such a number can have bits set above the low 16, which is why asksToWait compares only the
    // low word.
    if (choices.oneIn(8))
        return choices.number();
    if (choices.oneIn(3)) {
        const DWORD family = choices.oneOf({sim::kMoreData, sim::kBytesAvailable, sim::kTriesLeft});
        return family | choices.byte();
    }
    return choices.oneOf({sim::kSuccess, sim::kHolderPending, sim::kHolderRefused, sim::kBadSignature,
                          sim::kAccessDenied, sim::kKeyBlocked, sim::kFileExists, sim::kNoSuchDirectory,
                          sim::kNoSuchFile, sim::kNoSpace, sim::kWrongParameters, sim::kUnknownInstruction});
}

// Changes the answer in place. The capacity is the size of the caller's buffer. It may be called
// only after strikes has returned true, which implies that expect has set the choices.
void spoil(Answer& answer, DWORD capacity)
{
    Choices& choices = *transport.choices;
    // Three of the six values lead to the default, so damaged data is the most frequent fault.
    switch (choices.below(6)) {
    case 0:
        answer.error = anyError(choices);
        break;
    case 1:
        answer.statusWord = anyStatusWord(choices);
        break;
    case 2:
        // The claimed length is arbitrary, or just at or above the limit: a buffer of 256 bytes is
        // said to hold 256 or 257. The data is brought to exactly the capacity, so the buffer is
        // full whatever is claimed.
        answer.claimedLength = choices.oneIn(2) ? choices.number() : capacity + choices.oneOf({0, 1});
        answer.data.resize(capacity, choices.byte());
        break;
    default:
        // Mostly a success, so that the damaged data does not arrive together with a refusal.
        answer.statusWord = choices.oneIn(4) ? anyStatusWord(choices) : sim::kSuccess;
        choices.distort(answer.data);
    }
}

/// The library waits for the holder without limit, so this answer must not be given for ever.
bool asksToWait(const Answer& answer)
{
    return answer.error == QK_ERR_SIGN_PENDING || static_cast<WORD>(answer.statusWord) == sim::kHolderPending;
}

/// Never writes beyond the buffer, whatever length it claims.
DWORD deliver(const Answer& answer, void* buffer, DWORD* length)
{
    // The capacity must be read before the length is overwritten. With room for 10 bytes and 12
    // bytes of data, the caller is told 12 and gets 10.
    const DWORD capacity = std::exchange(*length, answer.claimedLength.value_or(lengthOf(answer.data)));
    std::copy_n(answer.data.begin(), std::min(capacity, lengthOf(answer.data)), static_cast<BYTE*>(buffer));
    return answer.error;
}

Answer cardAnswer(sim::View command)
{
    // A search for primes takes as long as hundreds of inputs, so the key files stay as they are.
    if (command.size() > 1 && command[1] == kGenerateRsaKey)
        return {.statusWord = sim::kSuccess};

    // Set for each command, because VXReset replaces the whole session.
    transport.card.session.display.answer = sim::Answer::confirmed;
    sim::Reply reply = sim::execute(transport.card, command);
    return {.data = std::move(reply.data), .statusWord = reply.status};
}

// For answers without a status word. A fault that changes only the status word goes unnoticed
// here, as deliver returns just the error.
DWORD deliverOrSpoil(Bytes data, void* buffer, DWORD* length)
{
    Answer answer{.data = std::move(data)};
    if (transport.strikes())
        spoil(answer, *length);
    return deliver(answer, buffer, length);
}

DWORD successOrError()
{
    return transport.strikes() ? anyError(*transport.choices) : ERROR_SUCCESS;
}

// Counts as an answer of its own, so a function that also delivers data uses up two.
DWORD usualOrAny(DWORD usual)
{
    return transport.strikes() ? transport.choices->number() : usual;
}

}  // namespace

HostileTransport& qk::test::hostileTransport()
{
    return transport;
}

// Clears the old fault, stuck answer and counts first, but leaves the card and the connections as
// they are. Only a pointer to the choices is kept, so they must outlive the calls that follow.
void HostileTransport::expect(Choices& given)
{
    behave();
    choices = &given;
    answersBeforeFault = distanceToFault(given);
}

void HostileTransport::behave()
{
    answersBeforeFault.reset();
    stuckAnswer.reset();
    traffic = {};
}

bool HostileTransport::strikes()
{
    // A distance of 2 gives false, false, true. At zero the decrement wraps round, which does not
    // matter because a new distance replaces it at once; if that one is empty, the faults end.
    if (!answersBeforeFault || (*answersBeforeFault)-- > 0)
        return false;
    answersBeforeFault = distanceToFault(*choices);
    return true;
}

DWORD QKAPI VXTransmit(HANDLE, const BYTE* pbCommand, DWORD dwCommandLen, BYTE* pbReply, DWORD* pdwReplyLen,
                       DWORD* pdwSW)
{
    // The argument of value_or is evaluated in any case, so the card carries out the command even
    // while a stuck answer hides its reply.
    Answer answer = transport.stuckAnswer.value_or(cardAnswer(Bytes(pbCommand, pbCommand + dwCommandLen)));
    if (!transport.stuckAnswer && transport.strikes()) {
        spoil(answer, *pdwReplyLen);
        // One spoilt answer in four is repeated until the next expect or behave, and no more
        // faults are drawn meanwhile.
        if (transport.choices->oneIn(4) && !asksToWait(answer))
            transport.stuckAnswer = answer;
    }

    ++transport.traffic.exchanges;
    transport.traffic.lostExchanges += answer.error == sim::kErrLost;
    *pdwSW = answer.statusWord;
    const DWORD result = deliver(answer, pbReply, pdwReplyLen);
    // Must follow deliver, which has put the claimed length here; that length is counted, not the
    // bytes copied.
    transport.traffic.bytesReceived += *pdwReplyLen;
    return result;
}

DWORD QKAPI VXListReaders(char* pszNames, DWORD* pdwNamesLen, DWORD* pdwReaderNum)
{
    if (*pdwNamesLen == 0)
        *pdwNamesLen = kDefaultListCapacity;
    // Two zero bytes follow the name, one to end it and one to end the list. VXWaitForDevEvent
    // reports a single name and adds one.
    const DWORD result = deliverOrSpoil(join({bytesOf(transport.reader), Bytes(2)}), pszNames, pdwNamesLen);
    *pdwReaderNum = usualOrAny(1);
    return result;
}

DWORD QKAPI VXWaitForDevEvent(char* szDevName, DWORD* pdwDevNameLen, DWORD* pdwEvent)
{
    const DWORD result =
        deliverOrSpoil(join({bytesOf(transport.reader), Bytes(1)}), szDevName, pdwDevNameLen);
    *pdwEvent = usualOrAny(QK_DEVICE_REMOVE);
    return result;
}

DWORD QKAPI VXGetDevState(const char*, DWORD* pdwState)
{
    *pdwState = usualOrAny(QK_STATE_PRESENT);
    return successOrError();
}

DWORD QKAPI VXConnectDev(const char*, HANDLE* phDev)
{
    // Decided before a context exists, so a failed call leaves no connection behind.
    if (const DWORD error = successOrError())
        return error;
    const sim::Profile& profile = transport.card.profile;
    CosDevContext context{profile.deviceKind, {}, profile.version, profile.deviceFlag, 0, 0, 0};
    std::ranges::copy(profile.serial, context.byDevId);
    // Damages the context as raw bytes. The handle is its address in the list, which stays valid
    // while other connections come and go.
    if (transport.strikes())
        transport.choices->damage({reinterpret_cast<BYTE*>(&context), sizeof context});
    *phDev = &transport.connections.emplace_back(context);
    return ERROR_SUCCESS;
}

DWORD QKAPI VXDisconnectDev(HANDLE hDev)
{
    if (const DWORD error = successOrError())
        return error;
    // Found by address, so a handle that is not in the list removes nothing. After an error above,
    // the connection remains.
    transport.connections.remove_if([&](const CosDevContext& context) { return &context == hDev; });
    return ERROR_SUCCESS;
}

/// Written even with an error: a serial of zeros would name the same sections in every process.
DWORD QKAPI VXGetSerialNum(HANDLE, BYTE* pbSerial)
{
    std::ranges::copy(transport.card.profile.serial, pbSerial);
    return successOrError();
}

DWORD QKAPI VXReset(HANDLE, BYTE* pbAtr, DWORD* pdwAtrLen)
{
    transport.card.session = {};
    return deliverOrSpoil({}, pbAtr, pdwAtrLen);
}

DWORD QKAPI VXBeginTransaction(HANDLE)
{
    return successOrError();
}

DWORD QKAPI VXEndTransaction(HANDLE)
{
    return successOrError();
}

DWORD QKAPI QKGetConfigValueInt(void*, DWORD* pdwValue, void*, void*)
{
    *pdwValue = usualOrAny(0);
    return successOrError();
}
