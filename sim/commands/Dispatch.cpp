#include "sim/commands/Dispatch.h"

#include "sim/commands/Handlers.h"
#include "sim/crypto/Libcrypto.h"

#include <utility>

namespace qk::sim {
namespace {

/// What follows P3. The bytes alone do not tell a long length from data, so the instruction does.
enum class Form {
    noData,
    data,                  ///< P3 is the low byte of its length
    optionalData,          ///< the same, or nothing whatever P3 says
    twoByteLength,         ///< behind a P3 of 0; the data may be missing
    fourByteLength,        ///< behind a P3 of 0, and the data that it counts
    dataOrTwoByteLength,   ///< the long form only on a card of a later version
    dataOrFourByteLength,  ///< likewise
};

constexpr DWORD kLastVersionWithShortLengths = 0x40;

Reply getResponse(Card& card, const Command& command)
{
    Bytes& waiting = card.session.waitingReply;
    require(!waiting.empty(), kOutOfSequence);
    require(command.p3 == waiting.size(), kBytesAvailable | waiting.size());
    return {std::exchange(waiting, {})};
}

struct Instruction {
    BYTE cla;
    BYTE ins;
    Form form;
    Handler* handler;
};

constexpr Instruction kInstructions[] = {
    {0x00, 0x20, Form::data, verifyPlain},
    {0x00, 0x44, Form::noData, activateFile},
    {0x00, 0x84, Form::noData, getChallenge},
    {0x00, 0xA4, Form::data, selectFile},
    {0x00, 0xB0, Form::noData, readBinary},
    {0x00, 0xC0, Form::noData, getResponse},
    {0x00, 0xD6, Form::data, updateBinary},
    {0x00, 0xE4, Form::data, deleteFile},
    {0x52, 0x40, Form::data, writeCell},
    {0x80, 0x24, Form::data, changePaddedPin},
    {0x80, 0x34, Form::noData, readClock},
    {0x80, 0x40, Form::data, loadMatrix},
    {0x80, 0x46, Form::data, generateRsaKey},
    {0x80, 0x4E, Form::data, showMessage},
    {0x80, 0x5E, Form::data, changePin},
    {0x80, 0x85, Form::optionalData, accessReservedSection},
    {0x80, 0xC4, Form::data, runRsaPublicKey},
    {0x80, 0xC6, Form::optionalData, runRsaPrivateKey},
    {0x80, 0xCA, Form::noData, getData},
    {0x80, 0xD4, Form::data, writeKey},
    {0x80, 0xE0, Form::data, createFile},
    {0x84, 0x20, Form::data, verifyEnciphered},
    {0x84, 0x24, Form::data, unlockPin},
    {0x90, 0x36, Form::data, exportRsaKeyPair},
    {0x90, 0x3A, Form::data, receiveRsaKeyPair},
    {0x90, 0x3C, Form::data, installRsaKeyPair},
    {0x90, 0x46, Form::data, generateRsaKey},
    {0x90, 0x82, Form::data, authenticateDevice},
    {0x90, 0xC4, Form::twoByteLength, runRsaPublicKey},
    {0x90, 0xC6, Form::twoByteLength, runRsaPrivateKey},
    {0x90, 0xF2, Form::data, manageSsf33Key},
    {0x90, 0xF4, Form::dataOrTwoByteLength, runSsf33Ecb},
    {0x90, 0xF6, Form::dataOrFourByteLength, runSm1Ecb},
    {0x90, 0xF7, Form::dataOrTwoByteLength, runSm4Ecb},
    {0x90, 0xFA, Form::dataOrFourByteLength, runSm1Cbc},
    {0x90, 0xFC, Form::data, manageSm1Key},
    {0x90, 0xFD, Form::data, manageSm4Key},
    {0xE0, 0x00, Form::data, calculateZ},
    {0xE0, 0x02, Form::optionalData, generateSm2KeyPair},
    {0xE0, 0x03, Form::data, signWithSm2},
    {0xE0, 0x04, Form::data, verifyWithSm2},
    {0xE0, 0x05, Form::data, encryptWithSm2},
    {0xE0, 0x06, Form::data, decryptWithSm2},
    {0xE0, 0x07, Form::data, exchangeKey},
    {0xE0, 0x08, Form::fourByteLength, digestWithSm3},
    {0xE0, 0x09, Form::data, exportSessionKey},
    {0xE0, 0x0A, Form::data, importSessionKey},
    {0xE0, 0x0B, Form::data, importTemporaryKey},
    {0xE0, 0x0C, Form::data, importSm2KeyUnderSm1},
    {0xE0, 0x0D, Form::data, importSm2KeyUnderSm4},
};

const Instruction& instructionOf(const Command& command)
{
    for (const Instruction& instruction : kInstructions) {
        if (instruction.cla == command.cla && instruction.ins == command.ins)
            return instruction;
    }
    refuse(kUnknownInstruction);
}

View behindShortLength(BYTE p3, View body)
{
    require(static_cast<BYTE>(body.size()) == p3, kWrongLength);
    return body;
}

View behindLongLength(BYTE p3, View body, std::size_t lengthSize, bool mayBeMissing = false)
{
    Fields fields{body};
    const DWORD length = numberOf(fields.take(lengthSize));
    const View data = fields.rest();
    require(p3 == 0 && ((mayBeMissing && data.empty()) || data.size() == length), kWrongLength);
    return data;
}

View dataOf(const Card& card, Form form, BYTE p3, View body)
{
    const bool longForm = p3 == 0 && card.profile.version > kLastVersionWithShortLengths;
    switch (form) {
    case Form::noData:
        require(body.empty(), kWrongLength);
        return body;
    case Form::optionalData:
        return body.empty() ? body : behindShortLength(p3, body);
    case Form::twoByteLength:
        return behindLongLength(p3, body, 2, true);
    case Form::fourByteLength:
        return behindLongLength(p3, body, 4);
    case Form::dataOrTwoByteLength:
        return longForm ? behindLongLength(p3, body, 2) : behindShortLength(p3, body);
    case Form::dataOrFourByteLength:
        return longForm ? behindLongLength(p3, body, 4) : behindShortLength(p3, body);
    case Form::data:
        break;
    }
    return behindShortLength(p3, body);
}

}  // namespace

Reply execute(Card& card, View apdu)
{
    const CryptoScope crypto;
    try {
        Fields fields{apdu};
        Command command{fields.byte(), fields.byte(), fields.byte(), fields.byte(), fields.byte(), {}};
        const Instruction& instruction = instructionOf(command);
        command.data = dataOf(card, instruction.form, command.p3, fields.rest());
        if (instruction.handler != getResponse)
            card.session.waitingReply.clear();
        return instruction.handler(card, command);
    } catch (const Refusal& refusal) {
        return {.status = refusal.status};
    }
}

}  // namespace qk::sim
