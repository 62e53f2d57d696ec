#include "api/QK_PinManage_Card.h"

#include "CosAPI/CosFileFun.h"
#include "CosAPI/CosPinFun.h"
#include "CosAPI/CosRSAFun.h"
#include "base/Des.h"
#include "base/Failure.h"

#include <functional>

namespace qk {
namespace {

constexpr DWORD kChallengeResponseMode = 4;

/// The result for a card type byte that is none of the three known ones.
constexpr DWORD kUnknownCardType = 4;

using Challenge = Secret<kChallengeSize>;

/// The card's type, 1 to 3. An older card that refuses both questions fails with its status word.
DWORD QK_GetCosPinType(HANDLE device)
{
    if (const Reply reply = exchange(device, getData(0x0C, 0x28)); reply.succeeded()) {
        switch (reply.byte(5)) {
        case 0x15:
            return 1;
        case 0x01:
            return 2;
        case 0x03:
            return 3;
        default:
            fail(kUnknownCardType);
        }
    }

    Reply reply = exchange(device, getData(0x06, 1));
    // A status word of 0000 would read as success.
    reply.failOn(0x0000, QK_ERR_CARD_RESPONSE).expectSuccess(reply.statusWord());
    return reply.byte(0) >= 0x10 ? 3 : 2;
}

Challenge QK_GetChallenge(HANDLE device)
{
    Challenge challenge;
    fillWithChallenges(device, QK_GetCosPinType(device) == 1 ? kLongChallenges : kShortChallenges, challenge);
    return challenge;
}

std::array<BYTE, 8> QK_GetCardId8(HANDLE device)
{
    std::array<BYTE, 8> id{};
    exchange(device, getData(0x01, 8)).expectSuccess().copyTo(id);
    return id;
}

/// What every presentation and every change begins with, even where the mode has no use for a challenge.
struct Opening {
    explicit Opening(HANDLE device)
    {
        QK_PinSelMF(device);
        challenge = QK_GetChallenge(device);
        QK_GetPinCipherMode(device, mode);
    }

    Challenge challenge;
    DWORD mode = 0;
};

/// ISO/IEC 9797-1 MAC algorithm 3 over whole blocks, with padding method 2.
DesBlock retailMac(ByteView key, std::initializer_list<ByteView> blocks)
{
    const ByteView k1 = key.first(kDesBlockSize);
    const ByteView k2 = key.last(kDesBlockSize);
    DesBlock mac;
    const auto absorb = [&](ByteView block) {
        std::transform(mac.begin(), mac.end(), block.begin(), mac.begin(), std::bit_xor{});
        mac = desBlock(mac, k1);
    };

    for (const ByteView block : blocks)
        absorb(block);
    absorb(std::array<BYTE, kDesBlockSize>{0x80});
    return desBlock(desBlock(mac, k2, DECRYPT_MODE), k1);
}

Apdu verifyCommand(HANDLE device, const Opening& opening, BYTE reference, const PinValue& pin)
{
    if (opening.mode == kChallengeResponseMode) {
        const Secret<16> key = challengeResponseKey(pin, opening.challenge);
        return Apdu{0x84, 0x20, 0x02, reference}.data({desBlock(opening.challenge, key)});
    }
    if (isEncipheredPinMode(opening.mode)) {
        constexpr BYTE kPadding[] = {0x80, 0x00};
        return encipheredVerifyCommand(reference, concatenate({pin, kPadding}), opening.challenge,
                                       QK_GetCardId8(device));
    }
    return plainVerifyCommand(reference, pin);
}

Apdu securedChangeCommand(const Challenge& challenge, BYTE reference, const PinValue& oldPin,
                          const PinValue& newPin)
{
    constexpr BYTE kLength[] = {kPinValueSize};
    constexpr BYTE kPadding[] = {0x00};

    const Secret<16> key = challengeResponseKey(oldPin, challenge);
    const DesBlock proof = desBlock(challenge, key);
    const DesBlock encipheredPin = desBlock(concatenate({kLength, newPin, kPadding}), key);
    const DesBlock mac = retailMac(key, {proof, encipheredPin});
    return Apdu{0x80, 0x5E, 0x02, reference}.data({proof, encipheredPin, ByteView{mac}.first(4)});
}

}  // namespace

void QK_CardVerifyPin(HANDLE device, BYTE reference, const PinValue& pin, DWORD& triesLeft)
{
    const Opening opening{device};
    expectPinAccepted(exchange(device, verifyCommand(device, opening, reference, pin), 0), triesLeft);
}

void QK_CardChangePin(HANDLE device, BYTE reference, const PinValue& oldPin, const PinValue& newPin,
                      DWORD& triesLeft)
{
    const Opening opening{device};
    const Apdu command = opening.mode == kChallengeResponseMode
                             ? securedChangeCommand(opening.challenge, reference, oldPin, newPin)
                             : plainChangeCommand(reference, oldPin, newPin);
    expectPinAccepted(exchange(device, command), triesLeft);
}

}  // namespace qk
