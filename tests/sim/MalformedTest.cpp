#include "sim/SimulatorTest.h"

#include <openssl/err.h>

#include <random>

namespace qk::test {
namespace {

using Malformed = TokenFixture;

/// Well-formed commands for a card with RSA keys in kPrivateEf and kPublicEf, and SM2 keys in 7F60 and 7F70.
std::vector<Bytes> seedCommands(HANDLE hDev)
{
    const auto data = [](std::size_t size) { return toHex(pattern(size)); };
    const auto replyTo = [hDev](const std::string& command) {
        const std::string reply = send(hDev, fromHex(command));
        return reply.substr(0, reply.size() - 4);
    };
    const std::string point = replyTo("E002 0001 41");
    const std::string ciphertext = replyTo("E005 7F70 10" + data(16));
    const std::string wrapped = replyTo("90FC 0A00 02 7F40");

    const std::string commands[] = {
        "0020 002A 06 112233445566",
        "8420 022A 08" + data(8),
        "8420 002A 08" + data(8),
        "0084 0000 08",
        "805E 012A 0D 112233445566 FF 112233445566",
        "805E 022A 14" + data(20),
        "8024 002A 10" + data(16),
        "8424 2A02 08" + data(8),
        "9082 00E3 10" + data(16),
        "80D4 0000 16 E31166FF0F0F" + data(16),
        "80D4 0000 16 901400010F0F" + data(16),
        "80D4 0000 16 901500010F0F" + data(16),
        "0044 0000 00",
        "00A4 0000 02 6F04",
        "00A4 0200 02 7F30",
        "00A4 0200 02 7F40",
        "00A4 0200 02 7F60",
        "00A4 0200 02 7F70",
        "00A4 0400 05" + data(5),
        "00B0 0000 20",
        "00D6 000B 40" + data(64),
        "00D6 0000 20" + data(32),
        "00C0 0000 10",
        "00E4 0200 02 0001",
        "00E4 0400 05" + data(5),
        "80E0 0000 08 0001 0B00 0F0F 0157",
        "80E0 0000 0B 6F05 3800 0F0F" + data(5),
        "80CA 000C 28",
        "80CA 2A00 01",
        "8034 0000 06",
        "8085 0002 C0",
        "8085 0100 40" + data(64),
        "804E 0300 E0" + data(224),
        "804E 0000 01 41",
        "8040 0102 10" + data(16),
        "5240 0022 22" + data(34),
        "80C4 7F40 80" + data(128),
        "80C6 7F30 80" + data(128),
        "80C6 7F30 FF",
        "90C6 7F30 000100" + data(256),
        "9046 0000 04 7F30 7F40",
        "9036 0000 05 00 7F30 7F40",
        "9036 FFFF 03 0080 80",
        "903A 0000 80" + data(128),
        "903C 0000 04 7F30 7F40",
        "90FC 0200 20" + data(32),
        "90FC 0000 84 00010001" + toHex(Bytes(128, 0xFF)),
        "90FC 0500 82" + wrapped + "7F30",
        "90FC 0A00 02 7F40",
        "90F2 0300 00",
        "90FD 0200 10" + data(16),
        "90F4 0000 10" + data(16),
        "90F7 0100 000100" + data(256),
        "90F6 0190 10" + data(16),
        "90FA 0100 00 00000100" + data(256),
        "90FA 8200 10" + data(16),
        "E000 7F70 10" + data(16),
        "E002 0000 04 7F60 7F70",
        "E002 0001 41",
        "E003 7F60 20" + data(32),
        "E004 7F70 60" + data(96),
        "E005 7F70 10" + data(16),
        "E006 7F60 71" + ciphertext,
        "E007 0101 C4 7F60" + point + point + data(64),
        "E008 8100 00 00000010" + data(16),
        "E009 0000 41" + point,
        "E00A 7F60 72" + ciphertext + "02",
        "E00B 0000 41" + point,
        "E00B 0000 20" + data(32),
        "E00C 7F60 20" + data(32),
        "E00C 0000 65" + data(32) + point + "7F60 7F70",
        "E00D 7F60 20" + data(32),
    };
    std::vector<Bytes> seeds;
    for (const std::string& command : commands)
        seeds.push_back(fromHex(command));
    return seeds;
}

Bytes mutated(Bytes apdu, std::mt19937& random)
{
    constexpr std::size_t kHeaderSize = 5;
    switch (random() % 6) {
    case 0:
        apdu[random() % kHeaderSize] = static_cast<BYTE>(random());
        break;
    case 1:
        apdu[random() % apdu.size()] ^= 1 << random() % 8;
        break;
    case 2:
        apdu.resize(random() % (apdu.size() + 4));
        break;
    case 3:  // another length, which Lc tells truly
        apdu.resize(kHeaderSize + random() % (random() % 2 ? apdu.size() : 600));
        apdu[4] = static_cast<BYTE>(apdu.size() - kHeaderSize);
        break;
    case 4:
        std::fill(apdu.begin() + kHeaderSize, apdu.end(), random() % 2 ? 0x00 : 0xFF);
        break;
    }
    return apdu;
}

TEST_F(Malformed, CommandsAlwaysGetAStatusWordAndLeaveNoLibcryptoErrorBehind)
{
    personalise(hDev());
    createKeyFiles(hDev(), 146, 343);
    play(hDev(), {
                     {"8046 0000 04 7F30 7F40"},
                     {"80E0 0000 08 7F60 1000 1F1F 0024"},
                     {"80E0 0000 08 7F70 0A00 0F1F 0044"},
                     {"E002 0000 04 7F60 7F70"},
                     {"90FC 0300 00"},
                 });
    const std::vector<Bytes> seeds = seedCommands(hDev());
    sim::Card start = card();
    start.activated = false;  // so that no right keeps a command from its work
    start.session.display.answer = sim::Answer::confirmed;

    ERR_clear_error();
    std::mt19937 random{4};
    for (int round = 0; round < (kOnWindows ? 40 : 400); ++round) {
        start.profile.pinMode = round % 5;
        start.profile.deviceFlag = round % 3 == 0;
        start.profile.moreDataReplies = round % 2;
        reader().restore(start);
        for (int count = 0; count < 50; ++count) {
            const Bytes apdu = mutated(seeds[random() % seeds.size()], random);
            ASSERT_THAT(send(hDev(), apdu), testing::Not(testing::StartsWith("error"))) << toHex(apdu);
        }
    }
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST_F(Malformed, CommandsAreToldWhatIsWrong)
{
    play(hDev(), {
                     {"", "6700"},
                     {"00A4 0000", "6700"},
                     {"00A4 0000 02 3F", "6700"},
                     {"80CA 0003 02 00", "6700"},
                     {"80CA 0077 01", "6A86"},
                     {"00FF 0000 00", "6D00"},
                     {"E008 8100 00 000000C0", "6700"},  // no block behind its length
                 });
}

}  // namespace
}  // namespace qk::test
