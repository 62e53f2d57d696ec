// The commands that RSA keys, display signing and the card's SM3 take, byte for byte.
#include "support/RsaKey.h"
#include "support/scripted/WireTest.h"

#include <openssl/sha.h>

namespace qk::test {
namespace {

Exchange answered(Exchange exchange, DWORD statusWord)
{
    exchange.statusWord = statusWord;
    return exchange;
}

/// With its terminator.
Bytes text(std::string_view characters)
{
    return join({bytesOf(characters), Bytes(1)});
}

/// Selects the EF and writes it in chunks of 128 bytes.
Exchanges writing(const std::string& id, const Bytes& content)
{
    Exchanges exchanges{{"00A4 0200 02" + id}};
    for (std::size_t offset = 0; offset < content.size(); offset += 128) {
        const auto chunk =
            std::span{content}.subspan(offset, std::min<std::size_t>(128, content.size() - offset));
        const Bytes head{static_cast<BYTE>(offset >> 8), static_cast<BYTE>(offset),
                         static_cast<BYTE>(chunk.size())};
        exchanges.emplace_back("00D6" + toHex(head) + toHex(chunk));
    }
    return exchanges;
}

// The token has one container, in slot 1: no keys yet, but the lengths of two certificates.
const Bytes kName = text("keys");
const std::string kRecordLengths = "00000000 1C000000" + toHex(Bytes(24));

std::string record(const std::string& flagsAndCertificateLengths)
{
    return "0000000000000000" + flagsAndCertificateLengths + "04000000 6B657973";
}

const Exchanges kFromCache{{"00A4 0000 02 6F04"}};
const Exchanges kFromCard{
    {"00A4 0000 02 6F04"},
    {"00A4 0200 02 7F02"},
    {"00B0 0000 28", "02000000 01000000" + kRecordLengths + "9000"},
    {"00A4 0200 02 7F21"},
    {"00B0 0000 1C", record("00000000 11010000 22020000") + "9000"},
};

Exchanges writingBack(const std::string& flagsAndCertificateLengths)
{
    return writing("7F21", fromHex(record(flagsAndCertificateLengths))) +
           writing("7F02", fromHex("02000000 FFFFFFFF" + kRecordLengths));
}

const Exchanges kNoteSignatureKey = writingBack("02000000 11010000 00000000");
const Exchanges kNoteExchangeKey = writingBack("01000000 00000000 22020000");

Exchanges capabilities(const std::string& chipType)
{
    return {{"80CA 001D 01", "0F 9000"}, {"80CA 0006 01", chipType + "9000"}};
}

const Exchanges kDeviceInfo{{"80CA 000D 02", "0080 9000"}, {"80CA 0002 02", "4000 9000"}};

/// The library has the container's image in its cache.
class RsaCommands : public WireTest {
protected:
    RsaCommands() { expectNoKeyInImage(kFromCard); }

    void expectNoKeyInImage(const Exchanges& exchanges = kFromCache)
    {
        check({CALL(QKExportRSAPubKey, kName, AT_SIGNATURE, nullptr, holds(0)), exchanges,
               QK_ERR_KEY_NOT_FOUND});
    }

    /// Refuses each of the last four commands in turn, and then none. A refusal leaves no image in the cache,
    /// so that the next call reads the card.
    void checkWithWriteBack(const Call& call, const Exchanges& exchanges)
    {
        for (std::size_t count = exchanges.size() - 3; count <= exchanges.size(); ++count) {
            Exchanges sent(exchanges.begin(), exchanges.begin() + count);
            sent.back().statusWord = 0x6581;
            const bool isWrite = sent.back().command[1] == 0xD6;
            check({call, sent, isWrite ? QK_ERR_WRITE_FILE : QK_ERR_CARD_RESPONSE});
            expectNoKeyInImage(kFromCard);
        }
        check({call, exchanges});
    }
};

TEST_F(RsaCommands, Generate1024Bits)
{
    context.dwCosVersion = 0x40FF;
    checkWithWriteBack(CALL(QKGenRSAEx, kName, AT_SIGNATURE, 1024),
                       kFromCache + capabilities("10") +
                           Exchanges{{"00E4 0200 02 7F41", "6A82"},
                                     {"00E4 0200 02 7F31", "6A82"},
                                     {"80E0 0000 08 7F41 0A00 0F1F 0092"}} +
                           kDeviceInfo +
                           Exchanges{{"80E0 0000 08 7F31 0B00 1F1F 0157"}, {"8046 0000 04 7F31 7F41"}} +
                           kNoteSignatureKey);
}

TEST_F(RsaCommands, Generate2048BitsOnACardThatCan)
{
    context.dwCosVersion = 0x4100;
    const Call generate = CALL(QKGenRSAEx, kName, AT_KEYEXCHANGE, 2048);
    check({generate, capabilities("10"), QK_ERR_RSA2048_NOT_SUPPORTED});

    const auto preparing = [](const Exchanges& image) {
        return capabilities("30") + image +
               Exchanges{{"00E4 0200 02 7F71"}, {"00E4 0200 02 7F61"}, {"80E0 0000 08 7F71 0A00 0F1F 0104"}} +
               kDeviceInfo + Exchanges{{"80E0 0000 08 7F61 1000 1F1F 0280"}};
    };
    const Exchange generating{"9046 0000 04 7F61 7F71"};
    check(
        {generate, preparing(kFromCache) + Exchanges{answered(generating, 0x6982)}, QK_ERR_SECURITY_STATUS});
    // The refusal left no image in the cache.
    check({generate, preparing(kFromCard) + Exchanges{generating} + kNoteExchangeKey});
}

Bytes publicFileOf1024Bits(const RsaNumbers& key)
{
    return join({fromHex("C106C00813000002 C18100"), key.n, fromHex("C10500"), key.e});
}

TEST_F(RsaCommands, ImportAPublicKey)
{
    const RsaKey key = RsaKey::sample(1024);
    const Bytes der = key.publicDer();
    checkWithWriteBack(CALL(QKImportRSA, kName, AT_SIGNATURE, 1, der, lengthOf(der)),
                       kFromCache +
                           Exchanges{{"00E4 0200 02 7F41", "6A82"}, {"80E0 0000 08 7F41 0A00 0F1F 0092"}} +
                           writing("7F41", publicFileOf1024Bits(key.numbers())) + kNoteSignatureKey);
}

TEST_F(RsaCommands, ImportAKeyPair)
{
    context.dwCosVersion = 0x4100;
    const auto importing = [](const char* publicSize, const char* privateSize) {
        return kFromCache +
               Exchanges{
                   {"00E4 0200 02 7F41", "6A82"}, {"00A4 0000 02 6F04"},
                   {"80CA 0003 02", "0002 9000"}, {std::string{"80E0 0000 08 7F41 0A00 0F1F"} + publicSize},
                   {"00E4 0200 02 7F31", "6A82"}, {std::string{"80E0 0000 08 7F31 0B00 1F1F"} + privateSize},
               };
    };
    const auto importOf = [](const RsaKey& key) {
        return CALL(QKImportRSA, kName, AT_SIGNATURE, 2, key.privateDer(), lengthOf(key.privateDer()));
    };

    const RsaKey small = RsaKey::sample(1024).withShortCrtPart();
    RsaNumbers key = small.numbers();
    const Bytes tag = fromHex("C24100");
    const Bytes privateFile =
        join({fromHex("C206C10813000005"), tag, key.q, tag, key.p, tag, key.qinv, tag, key.dq, tag, key.dp});
    checkWithWriteBack(importOf(small), importing("0092", "0157") +
                                            writing("7F41", publicFileOf1024Bits(key)) +
                                            writing("7F31", privateFile) + kNoteSignatureKey);

    const RsaKey large = RsaKey::sample(2048);
    key = large.numbers();
    check({importOf(large), importing("0104", "0280") + writing("7F41", join({key.n, key.e})) +
                                writing("7F31", join({key.q, key.p, key.qinv, key.dq, key.dp})) +
                                kNoteSignatureKey});
}

TEST_F(RsaCommands, ExportRefusesAKeyFileThatEndsEarly)
{
    check({CALL(QKExportRSA, kName, AT_KEYEXCHANGE, gives(Bytes(1928))),
           kFromCache +
               Exchanges{
                   {"00A4 0200 02 7F71", "9F0C 0000 0000 0092 9000"},
                   {"00A4 0200 02 7F71"},
                   {"00B0 0000 80", toHex(pattern(128)) + "9000"},
                   {"00B0 0080 12", toHex(pattern(17)) + "9000"},
               },
           QK_ERR_READ_FILE});
}

using DisplayCommands = RsaCommands;

const Bytes kSignature = pattern(128, 7);
const Exchange kShowNothing{"804E 0100 00"};
const Exchange kSigned{"80C6 7F31 FF", toHex(kSignature) + "9000", 5120};
const Exchange kPending{"80C6 7F31 FF", "9001"};

TEST_F(DisplayCommands, ShowDataInBlocksOf224Bytes)
{
    const auto block = [](const char* p1, std::size_t offset, BYTE length) {
        const Bytes all = pattern(offset + length);
        return Exchange{"804E" + (p1 + toHex(Bytes{0, length})) + toHex(std::span{all}.last(length)), "9000",
                        1024};
    };
    const auto show = [](DWORD length) { return CALL(ZV_ShowData, pattern(length), length); };
    const Exchange first = block("03", 0, 224);
    const Exchange middle = block("02", 224, 224);
    check({
        {CALL(ZV_ShowData, nullptr, 0), {kShowNothing}},
        {show(224), {block("01", 0, 224)}},
        {show(225), {first, block("00", 224, 1)}},
        {show(448), {first, block("00", 224, 224)}},
        {show(449), {first, middle, block("00", 448, 1)}},
        {show(449), {first, answered(middle, 0x6A80)}, QK_ERR_CARD_RESPONSE},
        {show(449), {first.failing()}, kTransportError},
    });
}

TEST_F(DisplayCommands, AskForTheSignature)
{
    const Call delivering = CALL(ZV_GetSignature, kName, gives(kSignature, 200), holds(200, 128));
    const Call failing = CALL(ZV_GetSignature, kName, untouched(200), holds(200));
    const auto asking = [](const Exchange& last) { return kFromCache + Exchanges{kPending, last}; };
    check({
        {CALL(ZV_GetSignature, kName, nullptr, holds(0, 128))},
        {CALL(ZV_GetSignature, kName, untouched(127), holds(127, 128)), {}, ERROR_NOT_ENOUGH_MEMORY},
        {delivering, asking(kSigned)},
        {delivering, asking(answered(kSigned, 0x6100))},
        {failing, asking(answered(kSigned, 0x6110)), QK_ERR_CARD_RESPONSE},
        {failing, asking(answered(kPending, 0x9000)), QK_ERR_CARD_RESPONSE},
        {failing, asking(answered(kPending, 0x6100)), QK_ERR_CARD_RESPONSE},
        {failing, asking(answered(kPending, 0x9002)), QK_ERR_SIGN_REJECTED},
        {failing, asking(answered(kPending, 0x6982)), QK_ERR_SECURITY_STATUS},
        {failing, asking(kPending.failing()), kTransportError},
    });
}

TEST_F(DisplayCommands, SignNoDataByAskingOnceForTheSignatureKeys)
{
    const auto sign = [](const Argument& output, const Argument& length) {
        return CALL(QKRSASign, kName, AT_KEYEXCHANGE, RSA_NO_PADDING, Bytes(1), 0, output, length);
    };
    const Call failing = sign(untouched(600), holds(600));
    const Exchange overlong{"80C6 7F31 FF", toHex(Bytes(513)) + "9000"};
    check({
        {sign(gives(kSignature), holds(128)),
         kFromCache + Exchanges{answered(kShowNothing, 0x6A80), kSigned}},
        {failing, kFromCache + Exchanges{kShowNothing, kPending}, QK_ERR_SIGN_PENDING},
        {failing, kFromCache + Exchanges{kShowNothing.failing()}, kTransportError},
        {failing, kFromCache + Exchanges{kShowNothing, overlong}, ERROR_NOT_ENOUGH_MEMORY},
    });
}

TEST_F(DisplayCommands, ShowAPaymentBehindItsDigest)
{
    Bytes serial = script().serial;
    std::transform(serial.begin(), serial.end(), serial.begin(), std::bit_not<BYTE>{});
    const Bytes hashed = join({fromHex("D5CBBAC5 3A 31323334"), serial, fromHex("BDF0B6EE 3A 352E30")});
    Bytes digest(20);
    SHA1(hashed.data(), hashed.size(), digest.data());
    const Exchange payment{"804E 0000 2F" + toHex(digest) +
                           "0004 D5CBBAC5 0105 3A31323334 0200 0004 BDF0B6EE 0104 3A352E30"};

    // The texts have no terminators.
    const auto sign = [](DWORD accountLength, DWORD amountLength, const Argument& output) {
        return CALL(QKRSASignLCD, kName, bytesOf("1234"), accountLength, bytesOf("5.0"), amountLength, output,
                    holds(128));
    };
    const Exchanges polling =
        kFromCache + Exchanges{kShowNothing, kPending} + kFromCache + Exchanges{kShowNothing, kSigned};
    check({
        {sign(4, 3, gives(kSignature)), Exchanges{payment} + polling},
        {sign(4, 3, gives(kSignature)), Exchanges{answered(payment, 0x6A80)} + polling},
        {sign(4, 3, untouched(128)), {payment.failing()}, kTransportError},
        {sign(4, 3, nullptr), {payment}, ERROR_INVALID_PARAMETER},
        {sign(213, 3, untouched(128)), {}, ERROR_INVALID_PARAMETER},
        {sign(4, 0xFFFFFFFF, untouched(128)), {}, ERROR_INVALID_PARAMETER},
    });
}

using Sm3Commands = WireTest;

TEST_F(Sm3Commands, CarryBlocksOf192Bytes)
{
    const Bytes digest = pattern(32, 9);
    const auto block = [](const char* type, std::size_t offset, BYTE length, const Bytes& reply = {}) {
        const Bytes all = pattern(offset + length);
        return Exchange{"E008" + (type + toHex(Bytes{0, 0, 0, 0, 0, length})) +
                            toHex(std::span{all}.last(length)),
                        toHex(reply) + "9000"};
    };
    const auto hash = [&](DWORD length) {
        return CALL(QKHashDataSM3, pattern(length), length, gives(digest), gives(32));
    };
    const Exchange first = block("01", 0, 192);
    const Call failing = CALL(QKHashDataSM3, pattern(193), 193, untouched(32), holds(0));
    check({
        {hash(192), {block("81", 0, 192, digest)}},
        {hash(193), {first, block("03", 192, 1, digest)}},
        {hash(576), {first, block("02", 192, 192), block("03", 384, 192, digest)}},
        {failing, {first.failing()}, kTransportError},
        {failing, {first, block("03", 192, 1)}, QK_ERR_CARD_RESPONSE},
        {CALL(QKHashDataSM3, Bytes(1), 0, untouched(32), untouched()), {}, ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
