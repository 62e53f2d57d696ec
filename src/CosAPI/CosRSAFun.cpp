// Capabilities, random numbers and key installation.

#include "CosAPI/CosRSAFun.h"

#include "CosAPI/CosCommand.h"
#include "base/Conversions.h"

namespace qk {
namespace {

/// Whether the card hands out random bytes sixteen at a time. Any failure means no.
bool GetCosRandomFlag(HANDLE hCard)
{
    bool isSet = false;
    resultOf([&] { isSet = exchange(hCard, getData(0x1F, 1)).expectSuccess().byte(0) == 1; });
    return isSet;
}

}  // namespace

Capabilities::Capabilities(HANDLE device)
{
    static_assert(sizeof codes_ == QK_CAPABILITY_LIST_LEN * sizeof(DWORD));
    check(ZOR_GetSymSupport(device, codes_.data()));
}

void fillWithChallenges(HANDLE device, ChallengeForm form, ByteSpan output)
{
    forEachChunk(output.size(), form.chunkSize, [&](std::size_t offset, std::size_t length) {
        exchange(device, Apdu{0x00, 0x84, form.p1, 0x00, form.chunkSize})
            .expectSuccess()
            .copyTo(output.subspan(offset, length));
    });
}

void writeKey(HANDLE device, const KeyHeader& header, ByteView key)
{
    check(ZOR_WriteKey(device, memoryOf(header).data(), key.data(), lowByte(key.size())));
}

}  // namespace qk

using namespace qk;

DWORD QKAPI ZOR_GetSymSupport(HANDLE hCard, DWORD* pdwArithmetic)
{
    constexpr DWORD kCodeOfBit[] = {capability::kSsf33, capability::kScb2, capability::kReportedInDeviceInfo,
                                    capability::kUnassigned};

    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , pdwArithmetic = 0x%0X ", hCard, pdwArithmetic);
    return command.run([&] {
        requireArgument(pdwArithmetic);
        DWORD* next = pdwArithmetic;

        Reply reply = command.send(getData(0x1D, 1));
        if (!reply.succeeded())
            reply = command.send(getData(0x0E, 1));
        const BYTE bits = reply.expectSuccess().byte(0);
        for (std::size_t bit = 0; bit < std::size(kCodeOfBit); ++bit) {
            if (bits >> bit & 1)
                *next++ = kCodeOfBit[bit];
        }

        const BYTE cardType = command.send(getData(0x06, 1)).expectSuccess().byte(0);
        if (cardType == 0x10 || cardType == 0x30)
            *next++ = capability::kRsa;
        if (cardType == 0x30)
            *next = capability::kRsa2048;
    });
}

DWORD QKAPI ZOR_GenRandom(HANDLE hCard, DWORD dwRandomLen, BYTE* pbyRandom)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , dwRandomLen = 0x%0X , pbyRandom = 0x%0X", hCard, dwRandomLen, pbyRandom);
    return command.run([&] {
        requireArgument(pbyRandom);
        if (dwRandomLen == 0)
            return;
        ChallengeForm form = usesAlternativeForms(hCard) ? kLongChallenges : kShortChallenges;
        if (GetCosRandomFlag(hCard))
            form.chunkSize = 16;
        fillWithChallenges(hCard, form, {pbyRandom, dwRandomLen});
    });
}

DWORD QKAPI ZOR_WriteKey(HANDLE hCard, const BYTE* byKeyHead, const BYTE* pbyKey, BYTE byKeyLen)
{
    constexpr BYTE kAlternativeKind = 0x9A;
    constexpr BYTE kAlternativeTrailer[] = {0xFF, 0xFF};

    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , byKeyHead = 0x%0X , pbyKey = 0x%0X , byKeyLen = 0x%0X", hCard, byKeyHead,
                  pbyKey, byKeyLen);
    return command.run([&] {
        requireArgument(byKeyHead && pbyKey && byKeyLen <= 115);
        KeyHeader header{};
        copyInto(memoryOf(header), {byKeyHead, sizeof header});
        ByteView trailer;
        if (usesAlternativeForms(hCard)) {
            header.kind = kAlternativeKind;
            trailer = kAlternativeTrailer;
        }
        command.send(Apdu{0x80, 0xD4, 0x00, 0x00}.data({memoryOf(header), {pbyKey, byKeyLen}, trailer}))
            .failOnMissingRight()
            .expectSuccess(QK_ERR_WRITE_KEY);
    });
}
