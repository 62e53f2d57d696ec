// Capabilities, random numbers, key installation and RSA.
#include "CosAPI/CommandTest.h"

namespace qk::test {
namespace {

using KeyCommands = CommandTest;

const Bytes kData = pattern(256);
const Bytes kResult = pattern(256, 0x80);
const Bytes kExponent = fromHex("00010001");
const Bytes kKeyHead = fromHex("6D 8A 03 33 0F 3F");
const Exchange kNoRandomFlag{"80CA 001F 01", "6D00", 128};

const Results kWriteResults = {{0x6982, QK_ERR_SECURITY_STATUS}, {kAnyOther, QK_ERR_WRITE_FILE}};

Argument capabilities(std::initializer_list<DWORD> codes)
{
    Bytes list;
    for (const DWORD code : codes)
        list = join({list, littleEndian(code)});
    return gives(list, QK_CAPABILITY_LIST_LEN * sizeof(DWORD));
}

/// Selecting EF 7F30 and writing it from its start.
Exchanges writesKeyFile(const std::string& content)
{
    const Bytes file = fromHex(content);
    Exchanges exchanges{{"00A4 0200 02 7F30"}};
    for (std::size_t offset = 0; offset < file.size(); offset += 128) {
        const std::size_t length = std::min<std::size_t>(128, file.size() - offset);
        const Bytes place{BYTE(offset >> 8), BYTE(offset), BYTE(length)};
        exchanges.emplace_back("00D6" + toHex(place) + part(file, offset, length), "9000", 128);
    }
    return exchanges;
}

TEST_F(KeyCommands, Capabilities)
{
    const Exchange older{"80CA 001D 01", "6D00"};
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GetSymSupport, capabilities({0x10, 0x30, 0x40, 0x41})),
         {older, {"80CA 000E 01", "05 9000", 128}, {"80CA 0006 01", "30 9000", 128}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const Exchange sm1{"80CA 001D 01", "02 9000", 128};
    check({
        {CALL(ZOR_GetSymSupport, capabilities({0x10, 0x60, 0x30, 0x50, 0x40})),
         {{"80CA 001D 01", "FF 9000"}, {"80CA 0006 01", "10 9000"}}},
        {CALL(ZOR_GetSymSupport, capabilities({0x50})),
         {{"80CA 001D 01", "F8 9000"}, {"80CA 0006 01", "20 9000"}}},
        {CALL(ZOR_GetSymSupport, capabilities({0x60})),
         {sm1, {"80CA 0006 01", "9000"}},
         QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_GetSymSupport, capabilities({})), {{"80CA 001D 01", "9000"}}, QK_ERR_CARD_RESPONSE},
        {CALL(ZOR_GetSymSupport, capabilities({})), {sm1.failing()}, kTransportError},
    });
}

TEST_F(KeyCommands, RandomNumbersComeInWholeChunks)
{
    const auto chunk = [](const char* command, std::size_t offset, std::size_t length) {
        return Exchange{command, part(kData, offset, length) + "9000", 128};
    };
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GenRandom, 20, gives(pattern(20))),
         {kNoRandomFlag, chunk("0084 0000 08", 0, 8), chunk("0084 0000 08", 8, 8),
          chunk("0084 0000 08", 16, 8)}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const Exchange flag{"80CA 001F 01", "01 9000"};
    const Call eightBytes = CALL(ZOR_GenRandom, 8, gives(pattern(8)));
    check({
        {CALL(ZOR_GenRandom, 0, untouched())},
        {CALL(ZOR_GenRandom, 17, gives(pattern(17))),
         {flag, chunk("0084 0000 10", 0, 16), chunk("0084 0000 10", 16, 16)}},
        {eightBytes, {{"80CA 001F 01", "02 9000"}, chunk("0084 0000 08", 0, 8)}},
        {eightBytes, {flag.failing(), chunk("0084 0000 08", 0, 8)}},
        {eightBytes, {flag.claiming(0), chunk("0084 0000 08", 0, 8)}},
        {eightBytes, {flag.claiming(129), chunk("0084 0000 08", 0, 8)}},
        {CALL(ZOR_GenRandom, 8, untouched(8)),
         {kNoRandomFlag, chunk("0084 0000 08", 0, 7)},
         QK_ERR_CARD_RESPONSE},
    });

    context.dwDevFlag = 1;
    check({
        {CALL(ZOR_GenRandom, 21, gives(pattern(21))),
         {kNoRandomFlag, chunk("0084 0100 14", 0, 20), chunk("0084 0100 14", 20, 20)}},
        {eightBytes, {flag, chunk("0084 0100 10", 0, 16)}},
    });
}

TEST_F(KeyCommands, InstallingAndGeneratingKeys)
{
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_WriteKey, kKeyHead, kData, 6),
         {{"80D4 0000 0C 6D8A03330F3F 000102030405", "9000", 128}},
         {{0x6982, QK_ERR_SECURITY_STATUS}, {kAnyOther, QK_ERR_WRITE_KEY}}},
        {CALL(ZOR_GenRSA, 1, 0x7F40, 0x7F30),
         {{"8046 0000 04 7F30 7F40", "9000", 128}},
         {{0x6982, QK_ERR_SECURITY_STATUS}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);
    check({
        {CALL(ZOR_GenRSA, 2, 0x7F40, 0x7F30), {{"9046 0000 04 7F30 7F40"}}},
        {CALL(ZOR_GenRSA, 3, 0x7F40, 0x7F30), {}, QK_ERR_RSA_KEY},
        {CALL(ZOR_WriteKey, kKeyHead, kData, 116), {}, ERROR_INVALID_PARAMETER},
    });

    context.dwDevFlag = 1;
    check({
        {CALL(ZOR_WriteKey, kKeyHead, kData, 115),
         {{"80D4 0000 7B 6D9A03330F3F" + part(kData, 0, 115) + "FFFF"}}},
        {CALL(ZOR_WriteKey, kKeyHead, kData, 116), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(KeyCommands, TheFileSizeTellsTheKeySize)
{
    const Results select = {{k61xx, 0}, {0x6A82, QK_ERR_FILE_NOT_FOUND}};
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_GetRSAKeyModulLen, 0x7F40, gives(128)), {sizeQuery("7F40", "0092")}, select},
        {CALL(ZOR_GetECCKeyModulLen, 0x7F40, gives(68)), {sizeQuery("7F40", "0044")}, select},
    };
    checkCommands(ErrorLine::codeOnce, commands);
    check({
        {CALL(ZOR_GetRSAKeyModulLen, 0x7F30, gives(128)), {sizeQuery("7F30", "0157")}},
        {CALL(ZOR_GetRSAKeyModulLen, 0x7F40, gives(256)), {sizeQuery("7F40", "0104")}},
        {CALL(ZOR_GetRSAKeyModulLen, 0x7F30, gives(256)), {sizeQuery("7F30", "0280")}},
        {CALL(ZOR_GetRSAKeyModulLen, 0x7F40, untouched()), {sizeQuery("7F40", "0096")}, QK_ERR_KEY_FILE_SIZE},
    });
}

TEST_F(KeyCommands, PublicKeyFiles)
{
    const std::string file1024 = "C106C00813000002 C18100" + part(kData, 0, 128) + "C10500 00010001";
    const std::string file2048 = toHex(kData) + "00010001";
    const Exchange select{"00A4 0200 02 7F40"};
    const Exchange front{"00B0 0000 80", part(fromHex(file1024), 0, 128) + "9000"};
    const Exchange end{"00B0 0080 12", part(fromHex(file1024), 128, 18) + "9000", 144};
    const std::initializer_list<Command> commands = {
        {CALL(ZOR_WriteRSAPubKey, 0x7F30, kData, 128, kExponent, 4), writesKeyFile(file1024), kWriteResults},
        {CALL(ZOR_ReadRSAPubKey, 0x7F40, gives(pattern(128)), holds(0, 128), gives(kExponent), holds(0, 4)),
         {sizeQuery("7F40", "0092"), select, front, end},
         {{k6Cxx, kGoesOn}, {kAnyOther, QK_ERR_READ_FILE}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const Call readsNothing =
        CALL(ZOR_ReadRSAPubKey, 0x7F40, untouched(), untouched(), untouched(), untouched());
    check({
        {CALL(ZOR_WriteRSAPubKey, 0x7F30, kData, 256, kExponent, 4), writesKeyFile(file2048)},
        {CALL(ZOR_WriteRSAPubKey, 0x7F30, kData, 127, kExponent, 4), {}, ERROR_INVALID_PARAMETER},
        {CALL(ZOR_WriteRSAPubKey, 0x7F30, kData, 128, kExponent, 3), {}, ERROR_INVALID_PARAMETER},

        {CALL(ZOR_ReadRSAPubKey, 0x7F40, gives(kData), gives(256), gives(kExponent), gives(4)),
         {sizeQuery("7F40", "0104"),
          select,
          {"00B0 0000 80", part(kData, 0, 128) + "9000"},
          {"00B0 0080 80", part(kData, 128, 128) + "9000"},
          {"00B0 0100 04", "00010001 9000"}}},
        {CALL(ZOR_ReadRSAPubKey, 0x7F40, untouched(128), gives(128), untouched(), gives(4)),
         {sizeQuery("7F40", "0092"), select, front, end.claiming(17)},
         QK_ERR_READ_FILE},
        {readsNothing, {sizeQuery("7F40", "0096")}, QK_ERR_RSA_KEY},
        {readsNothing, {select.failing()}, QK_ERR_RSA_KEY},
    });
}

TEST_F(KeyCommands, PrivateKeyFilesHoldQPQInvDQAndDP)
{
    const auto write = [](DWORD length, DWORD dqLength) {
        return CALL(ZOR_WriteRSAPriKey, 0x7F30, kData, 0, kData, 0, kData, 0, pattern(length, 0x10), length,
                    pattern(length, 0x20), length, pattern(length, 0x30), length, pattern(dqLength, 0x40),
                    dqLength, pattern(length, 0x50), length);
    };
    std::string file1024 = "C206C10813000005";
    std::string file2048;
    for (const BYTE first : {0x20, 0x10, 0x50, 0x40, 0x30}) {
        file1024 += "C24100" + toHex(pattern(64, first));
        file2048 += toHex(pattern(128, first));
    }

    checkCommands(ErrorLine::codeOnce, {{write(64, 64), writesKeyFile(file1024), kWriteResults}});
    check({
        {write(128, 128), writesKeyFile(file2048)},
        {write(64, 128), {}, ERROR_INVALID_PARAMETER},
        {write(96, 96), {}, ERROR_INVALID_PARAMETER},
    });
}

TEST_F(KeyCommands, RawRSA)
{
    const Bytes result = pattern(128, 0x80);
    const Exchange size1024 = sizeQuery("7F40", "0092");
    const Exchange size2048 = sizeQuery("7F40", "0104");
    const std::string public1024 = "80C4 7F40 80" + part(kData, 0, 128);
    const Call succeeds = CALL(ZOR_RSAPubKeyDoRaw, 0x7F40, kData, 128, gives(result), holds(0, 128));
    const std::initializer_list<Command> commands = {
        {succeeds, {size1024, {public1024, toHex(result) + "9000", 512}}, {{0x6982, QK_ERR_SECURITY_STATUS}}},
        {succeeds, {size1024, {public1024, "6180"}, {"00C0 0000 80", toHex(result) + "9000", 256}}},
        {CALL(ZOR_PriKeyDoRaw, 0x7F30, kData, 256, gives(kResult), holds(0, 256)),
         {sizeQuery("7F30", "0280"), {"90C6 7F30 000100" + toHex(kData), toHex(kResult) + "9000", 512}},
         {{0x6982, QK_ERR_SECURITY_STATUS}, {0x9001, QK_ERR_SIGN_PENDING}, {0x9002, QK_ERR_SIGN_REJECTED}}},
    };
    checkCommands(ErrorLine::codeOnce, commands);

    const auto fails = [](DWORD length) {
        return CALL(ZOR_RSAPubKeyDoRaw, 0x7F40, kData, length, untouched(), untouched());
    };
    check({
        {CALL(ZOR_RSAPubKeyDoRaw, 0x7F40, kData, 256, gives(kResult), gives(256)),
         {size2048, {"90C4 7F40 000100" + toHex(kData), toHex(kResult) + "FF 9000"}}},
        {fails(0), {}, ERROR_INVALID_PARAMETER},
        {fails(128), {size2048}, ERROR_INVALID_PARAMETER},
        {fails(128), {{"00A4 0200 02 7F40", "6A82"}}, QK_ERR_RSA_KEY},
        {fails(256), {size2048, {"90C4 7F40 000100" + toHex(kData), "6100"}}, QK_ERR_CARD_RESPONSE},
        {fails(128), {size1024, {public1024, part(result, 0, 127) + "9000"}}, QK_ERR_CARD_RESPONSE},
        {fails(128),
         {size1024, {public1024, "6180"}, {"00C0 0000 80", part(result, 0, 127) + "9000"}},
         QK_ERR_CARD_RESPONSE},

        // Without input the card signs what its display shows.
        {CALL(ZOR_PriKeyDoRaw, 0x7F30, nullptr, 0, gives(result), gives(128)),
         {sizeQuery("7F30", "0157"), {"80C6 7F30 80", toHex(result) + "9000"}}},
        {CALL(ZOR_PriKeyDoRaw, 0x7F30, nullptr, 0, untouched(), untouched()),
         {sizeQuery("7F30", "0280"), {"90C6 7F30 000100", "9001"}},
         QK_ERR_SIGN_PENDING},
    });
}

}  // namespace
}  // namespace qk::test
