// Enciphering and deciphering on the card: SM1, SM4 and SSF33.
#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using CipherCommands = CommandTest;

// The longest input here, 4112 bytes, is two large chunks of 2016 and one of 80.
const Bytes kInput = pattern(4112);
const Bytes kOutput = pattern(4112, 0x80);
const Bytes kIV = pattern(16, 0xC0);
// The two replies straddle the size of a large chunk: 0x07DF is 2015 and 0x07E0 is 2016. After the
// first, even a card of version 0x41 gets chunks of 224.
const Exchange kSmallBuffer{"80CA 000B 02", "07DF 9000", 128};
const Exchange kLargeBuffer{"80CA 000B 02", "07E0 9000", 128};

// A bufferSize above length is for calls that fail part-way: output(224, 240) expects 224 bytes in
// a buffer of 240.
Argument output(std::size_t length, std::size_t bufferSize = 0)
{
    return gives(pattern(length, 0x80), bufferSize);
}

/// A header with a piece of the input, answered with the same piece of the output.
Exchange chunk(const std::string& header, std::size_t offset, std::size_t length,
               std::optional<DWORD> capacity = {})
{
    // The data follow directly, so the header must end with the length field or, in the first CBC
    // chunk, with the IV.
    return {header + part(kInput, offset, length), part(kOutput, offset, length) + "9000", capacity};
}

/// The SM4 commands are not exported; this function alone reaches them.
DWORD QKAPI sm4(HANDLE card, DWORD direction, const BYTE* input, DWORD length, BYTE* result)
{
    // The bytes of kIV serve as the key, so the import command expected below carries the same 16
    // bytes.
    return QKSymSessionEcb(card, {MN_SM4_KEY, 0, kIV.data(), 16, 0, 0}, direction, input, length, result);
}

// 480 bytes go as 224, 224 and 32, which the headers give as E0, E0 and 20. Deciphering sets 0x80
// in the header's third byte, and the caller's second argument is its fourth. SSF33 sends the same
// kind of chunks, without an IV, for mode 99 and for CBC_MODE.
TEST_F(CipherCommands, SmallChunksHaveTheShortHeader)
{
    context.dwCosVersion = 0x41;
    const auto threeChunks = [](const std::string& header, DWORD capacity) {
        return Exchanges{kSmallBuffer, chunk(header + "E0", 0, 224, capacity),
                         chunk(header + "E0", 224, 224, capacity), chunk(header + "20", 448, 32, capacity)};
    };
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1Enc, 0x90, ECB_MODE, nullptr, kInput, 480, output(480), holds(0, 480)),
         threeChunks("90F6 0190", 448)},
        {CALL(ZOR_SM1Dec, 0, ECB_MODE, nullptr, kInput, 480, output(480), holds(0, 480)),
         threeChunks("90F6 8100", 448)},
        {CALL(ZOR_SSF33Enc, 0x57, 99, nullptr, kInput, 480, output(480), holds(7, 480)),
         threeChunks("90F4 0057", 3408)},
        {CALL(ZOR_SSF33Dec, 0x9C, CBC_MODE, nullable(kIV), kInput, 480, output(480), holds(7, 480)),
         threeChunks("90F4 809C", 3408)},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(CipherCommands, LargeChunksHaveTheirFamilysExtendedHeader)
{
    context.dwCosVersion = 0x41;
    const Exchange importSM4{"90FD 0200 10" + toHex(kIV), "9000", 512};
    // SM1 writes an extended length as a zero byte and four more, SSF33 and SM4 as a zero byte and
    // two. A chunk of up to 224 bytes keeps the short form, even after a large one: 2240 leaves
    // 224, sent as E0, but 2241 leaves 225, sent as 0000E1.
    check({
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 4112, output(4112), gives(4112)),
         {kLargeBuffer, chunk("90F6 0100 00 000007E0", 0, 2016, 4032),
          chunk("90F6 0100 00 000007E0", 2016, 2016, 4032), chunk("90F6 0100 50", 4032, 80, 4032)}},
        {CALL(ZOR_SM1Dec, 0, ECB_MODE, nullptr, kInput, 240, output(240), gives(240)),
         {kLargeBuffer, chunk("90F6 8100 00 000000F0", 0, 240)}},
        {CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 2241, output(2241), gives(2241)),
         {kLargeBuffer, chunk("90F4 0000 0007E0", 0, 2016), chunk("90F4 0000 0000E1", 2016, 225)}},
        {CALL(sm4, ENCRYPT_MODE, kInput, 2240, output(2240)),
         {importSM4, kLargeBuffer, chunk("90F7 0100 0007E0", 0, 2016, 3408),
          chunk("90F7 0100 E0", 2016, 224)}},
        {CALL(sm4, DECRYPT_MODE, kInput, 20, output(20)),
         {importSM4, kLargeBuffer, chunk("90F7 8100 14", 0, 20)}},
    });
}

TEST_F(CipherCommands, ACardWithoutExtendedLengthsGetsSmallChunks)
{
    // One below the version in the tests above, so a buffer of 2016 is not enough: 240 bytes go as
    // 224 and 16.
    context.dwCosVersion = 0x40;
    check({
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 240, output(240), gives(240)),
         {kLargeBuffer, chunk("90F6 0100 E0", 0, 224, 448), chunk("90F6 0100 10", 224, 16)}},
        {CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 240, output(240), gives(240)),
         {kLargeBuffer, chunk("90F4 0000 E0", 0, 224), chunk("90F4 0000 10", 224, 16)}},
        {CALL(ZOR_SM1Enc, 0, CBC_MODE, kIV, kInput, 240, output(240), gives(240)),
         {kLargeBuffer, chunk("90FA 0100 F0" + toHex(kIV), 0, 224), chunk("90FA 0200 10", 224, 16)}},
    });
}

TEST_F(CipherCommands, CBCSendsTheIVOnce)
{
    context.dwCosVersion = 0x41;
    // The length field counts the IV too: 224 + 16 is 240, or F0, which takes the extended form
    // although 224 alone would not. Later chunks have 02 in place of 01, or 82 in place of 81, and
    // no IV. In the second command 07F0 is the first chunk's 2016 bytes plus the IV, and equals
    // the input's 2032 only by coincidence.
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_SM1Enc, 0x90, CBC_MODE, kIV, kInput, 500, output(500), gives(500)),
         {kSmallBuffer, chunk("90FA 0190 00 000000F0" + toHex(kIV), 0, 224, 5120),
          chunk("90FA 0290 E0", 224, 224, 5120), chunk("90FA 0290 34", 448, 52, 5120)}},
        {CALL(ZOR_SM1Dec, 0, CBC_MODE, kIV, kInput, 2032, output(2032), gives(2032)),
         {kLargeBuffer, chunk("90FA 8100 00 000007F0" + toHex(kIV), 0, 2016),
          chunk("90FA 8200 10", 2016, 16, 5120)}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
}

TEST_F(CipherCommands, OnlyECBFetchesAnAnnouncedChunk)
{
    const std::string block = part(kInput, 0, 16);
    // Status 6110 announces 16 waiting bytes, which this command collects.
    const Exchange fetch{"00C0 0000 10", part(kOutput, 0, 16) + "9000", 256};
    check({
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 16, output(16), gives(16)),
         {kSmallBuffer, {"90F6 0100 10" + block, "6110"}, fetch}},
        {CALL(ZOR_SSF33Dec, 0, ECB_MODE, nullptr, kInput, 16, output(16), gives(16)),
         {kSmallBuffer, {"90F4 8000 10" + block, "6110"}, fetch}},
        {CALL(ZOR_SSF33Dec, 0, ECB_MODE, nullptr, kInput, 16, untouched(16), gives(0)),
         {kSmallBuffer, {"90F4 8000 10" + block, "6110"}, fetch.failing()},
         kTransportError},
        {CALL(ZOR_SM1Enc, 0, CBC_MODE, kIV, kInput, 16, untouched(16), gives(0)),
         {kSmallBuffer, {"90FA 0100 20" + toHex(kIV) + block, "6110"}},
         QK_ERR_CARD_RESPONSE},
    });

    context.dwCosVersion = 0x41;
    // Status 61 leaves one byte for the count, so E0 can only be the low byte of 0x07E0. The call
    // must fail without a fetch.
    check({CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 2016, untouched(), gives(0)),
           {kLargeBuffer, {"90F4 0000 0007E0" + part(kInput, 0, 2016), "61E0"}},
           QK_ERR_CARD_RESPONSE});
}

TEST_F(CipherCommands, AShortReplyEndsTheCallAndEarlierChunksStay)
{
    // The returned length is 224 once the first chunk has succeeded. With no chunk sent it is
    // still 16 after SM1's short buffer reply, but 0 after SSF33's transport error.
    check({
        {CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 240, output(224, 240), gives(224)),
         {kSmallBuffer, chunk("90F4 0000 E0", 0, 224), chunk("90F4 0000 10", 224, 16).claiming(15)},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_SM1Enc, 0, CBC_MODE, kIV, kInput, 240, output(224, 240), gives(224)),
         {kSmallBuffer, chunk("90FA 0100 F0" + toHex(kIV), 0, 224),
          chunk("90FA 0200 10", 224, 16).claiming(15)},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 16, untouched(16), gives(16)),
         {kSmallBuffer.claiming(1)},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 16, untouched(16), gives(0)),
         {kSmallBuffer.failing()},
         kTransportError},
    });
}

TEST_F(CipherCommands, LengthsAndModes)
{
    const Argument out = untouched(16);
    // Empty braces mean that the call is refused before anything is sent. SM1 deciphering in
    // CBC_MODE asks for the buffer size first, and only then refuses 100 bytes, which are no
    // multiple of 16. With no input, SM1 deciphering succeeds after that query, while the other
    // calls are refused unsent.
    check({
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 100, out, gives(100)), {}, QK_ERR_ARGUMENT_RANGE},
        {CALL(ZOR_SM1Dec, 0, ECB_MODE, nullptr, kInput, 100, out, gives(100)), {}, QK_ERR_ARGUMENT_RANGE},
        {CALL(ZOR_SM1Dec, 0, CBC_MODE, kIV, kInput, 100, out, gives(100)),
         {kSmallBuffer},
         QK_ERR_ARGUMENT_RANGE},
        {CALL(ZOR_SM1Enc, 0, 3, kIV, kInput, 16, out, untouched()), {}, QK_ERR_NOT_SUPPORTED},
        {CALL(ZOR_SM1Dec, 0, 3, kIV, kInput, 16, out, gives(16)), {}, QK_ERR_NOT_SUPPORTED},

        {CALL(ZOR_SM1Dec, 0, ECB_MODE, nullptr, kInput, 0, out, gives(0)), {kSmallBuffer}},
        {CALL(ZOR_SM1Dec, 0, CBC_MODE, kIV, kInput, 0, out, gives(0)), {kSmallBuffer}},
        {CALL(ZOR_SM1Enc, 0, ECB_MODE, nullptr, kInput, 0, out, untouched()), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33Enc, 0, ECB_MODE, nullptr, kInput, 0, out, untouched()), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_SSF33Dec, 0, ECB_MODE, nullptr, kInput, 0, out, untouched()), {}, ERROR_INVALID_PARAMETER},
    });
}

}  // namespace
}  // namespace qk::test
