// Every command of a format. The PIN values come from `openssl md5`, and the device keys from
// `openssl enc -des-ede -nopad -K <product code><master-key constant>`, with the development settings.
#include "support/scripted/WireTest.h"

namespace qk::test {
namespace {

// The values come back in the expected commands. The limits 15 and 3 become the nibble pairs FF
// and 33 in the headers of keys 6D and 2A, and the bytes 03 0F, the user's limit first, in file
// 6F08.
const QK_FORMATINFO kInfo{"Label", "officer-0815", 15, "user-4711", 3, 0};

const Exchange kSelectMF{"00A4 0000 02 3F00"};

/// What differs from one format to another.
struct Variant {
    // This reply of 64 zero bytes holds no product code, so the device key below is the one that a
    // format falls back to.
    Exchanges productCode = {{"8085 0000 40", toHex(Bytes(64)) + "9000"}};
    std::string deviceKey = "42578BEA162C722D 2DCF3B2524240414";
    std::string mfRight = "3838";
    // These are 16 characters, so the key command that carries them has the length 0x16: a header
    // of 6 bytes and the key.
    std::string authenticationKey = toHex(bytesOf("development only"));
};

// The code stands at offset 59 with its low byte first, followed by a 1 in the last of the 64
// bytes. So 0x0A0B0C0D ends the reply with 0D 0C 0B 0A 01.
Exchanges productCode(DWORD code)
{
    return {{"8085 0000 40", toHex(join({Bytes(59), littleEndian(code), Bytes{1}})) + "9000"}};
}

// The length 0x0D counts 13 bytes: the id, 3800, the access rights, the five letters of the name,
// and the id again.
Exchange createDF(const std::string& id, const std::string& access = "0F0F")
{
    return {"80E0 0000 0D" + id + "3800" + access + toHex(bytesOf("MorDF")) + id};
}

std::string zeros(std::size_t count)
{
    return toHex(Bytes(count));
}

// The list is in the order in which the commands must come. Two replies return in later commands:
// the eight bytes of the 0084 reply are written to 1E01 as 16 hex characters, and the 77 that ends
// the read of 6F02 must end the write after it, which shows that the format keeps what it read.
Exchanges formatCommands(const Variant& variant = {})
{
    const Exchanges files = {
        {"80E0 0000 10 3F00 3800" + variant.mfRight + toHex(bytesOf("Morvek")) + "00000000"},
        {"80E0 0000 08 6F01 0900 1F3F 0A00"},
        {"80D4 0000 0C 6D8A03FF0F3F 621408952835"},
        {"80D4 0000 16 E31166FF0F66" + variant.authenticationKey},
        {"80D4 0000 0C 6E8A03FF0F3F 331107324673"},
        {"80D4 0000 0C 2A8A01330F3F 969580587300"},
        {"80D4 0000 0C 3D8A01330FF0 757443949152"},
        {"80E0 0000 08 6F08 0000 0F1F 0040"},
        {"00D6 0000 40 0000030F" + zeros(60)},

        {"80E0 0000 08 6F03 0000 0F1F 0022"},
        {"00A4 0200 02 6F03"},
        {"00D6 0000 07 0005" + toHex(bytesOf("Label"))},
        {"80E0 0000 08 1E01 0000 0F1F 0010"},
        {"00D6 0000 10" + toHex(bytesOf("0123456789ABCDEF"))},
        {"80D4 0000 16 000300010F0F" + variant.deviceKey, "9000", 597},
        {"80E0 0000 08 6F02 0000 0F3F 0060"},
        {"00D6 0000 60" + zeros(96)},

        createDF("6F04", "1F0F"),
        {"80E0 0000 08 7F02 0000 0F0F 0028"},
        {"00D6 0000 28 00000000 FFFFFFFF" + zeros(32)},
        kSelectMF,
        {"00A4 0200 02 6F02"},
        {"00B0 0000 60", zeros(95) + "77 9000"},
        {"00D6 0000 60" + toHex(bytesOf("PSCZ")) + "01000000" + zeros(87) + "77"},
        createDF("6F00"),
        {"80E0 0000 08 6F03 0900 0F0F 0A00"},

        kSelectMF,
        createDF("6F10"),
        {"80E0 0000 08 6F03 0900 0F0F 2100"},
        kSelectMF,
        {"80E0 0000 08 6F13 0000 0F0F 012C"},
        {"00D6 0000 80" + toHex(Bytes(128, 0xFF))},
        {"00D6 0080 80" + toHex(Bytes(128, 0xFF))},
        {"00D6 0100 2C" + toHex(Bytes(44, 0xFF))},
        createDF("6F11"),
        kSelectMF,
        createDF("6F12"),
        kSelectMF,
        createDF("7F00"),
        kSelectMF,

        {"00A4 0000 02 6F00"},
        {"80E0 0000 08 8F00 0000 0F0F 0104"},
        {"00A4 0000 02 6F00"},
        {"00A4 0200 02 8F00"},
        {"00D6 0000 02 0000"},
        kSelectMF,
        {"0044 0000 00"},
    };

    // These two precede the product code in each format, and the 6D00 that answers the first does
    // not stop it.
    Exchanges all = {{"80CA 001F 01", "6D00"}, {"0084 0000 08", "0123456789ABCDEF 9000"}};
    all.insert(all.end(), variant.productCode.begin(), variant.productCode.end());
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

class Format : public WireTest {
protected:
    /// The options belong to the process. They are set even by a call whose record is then refused.
    ~Format() override { QKFormatEx3(card, {}, 0x3838, nullptr, 0); }

    // QKFormat takes no options itself, so it shows those that an earlier call left. Verifying
    // here lets each round of a loop stand alone.
    void expectPlainFormat(const Exchanges& commands, DWORD result = 0)
    {
        expect(commands);
        EXPECT_EQ(QKFormat(card, kInfo), result);
        verifyExchanges();
    }
};

TEST_F(Format, DerivesTheDeviceKeyFromTheProductCodeOrFrom1)
{
    // Codes up to 0xFFFFFFF0 give a key of their own. 0xFFFFFFF1, 0 and a failed read expect the
    // default key, the one derived from 1.
    const Variant variants[] = {
        {productCode(0x0A0B0C0D), "6FC4F02D45DC98DB 64B9C27A6F2E542D"},
        {productCode(0xFFFFFFF0), "DFE99332DBA436A9 66C8296DE35DAAD2"},
        {productCode(0xFFFFFFF1)},
        {productCode(0)},
        {{Exchange{"8085 0000 40"}.failing()}},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(&variant - variants);
        expectPlainFormat(formatCommands(variant));
    }
}

TEST_F(Format, EndsAtTheFirstStepThatFails)
{
    // A result of 0 marks a step whose failure the format passes over. The reply to 00B0 has a
    // good status but two bytes instead of 96, and that counts as a failed read.
    const struct {
        const char* command;
        const char* reply;
        DWORD result;
    } cases[] = {
        {"80E0 0000 10", "6A80", QK_ERR_CREATE_MF},
        {"80D4 0000 16 0003", "6982", QK_ERR_CARD_RESPONSE},
        {"00B0", "0000 9000", QK_ERR_READ_FILE},
        {"80E0 0000 08 6F03 0900 0F0F 0A00", "6A80", 0},
        {"80E0 0000 08 6F03 0900 0F0F 2100", "6A80", QK_ERR_FILE_EXISTS},
        {"0044", "6985", QK_ERR_ACTIVATE_MF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Exchanges commands = formatCommands();
        // The first command with the prefix is replaced, so each prefix is long enough to pick its
        // step: 6F03 is created three times and needs its rights and size too. The trip through
        // fromHex drops the spaces.
        const auto step = std::ranges::find_if(commands, [&](const Exchange& exchange) {
            return toHex(exchange.command).starts_with(toHex(fromHex(c.command)));
        });
        *step = {toHex(step->command), c.reply};
        // Nothing may follow a failure that ends the format, so the rest of the list goes. With a
        // result of 0 it stays and must still be sent.
        if (c.result != 0)
            commands.erase(step + 1, commands.end());
        expectPlainFormat(commands, c.result);
    }
}

TEST_F(Format, ChecksItsRecordBeforeItSendsAnything)
{
    // Both are one character too long: the limits are 32 for the label and 64 for a PIN.
    const std::string label(33, 'l');
    const std::string pin(65, 'p');
    const QK_FORMATINFO bad[] = {
        {"", "so", 1, "user", 1, 0},   {label.c_str(), "so", 1, "user", 1, 0},
        {"l", "", 1, "user", 1, 0},    {"l", pin.c_str(), 1, "user", 1, 0},
        {"l", "so", 1, "", 1, 0},      {"l", "so", 1, pin.c_str(), 1, 0},
        {"l", "so", 16, "user", 1, 0}, {"l", "so", 1, "user", 16, 0},
    };
    for (const QK_FORMATINFO& info : bad)
        EXPECT_EQ(QKFormat(card, info), ERROR_INVALID_PARAMETER) << &info - bad;

    // The longest label and PINs and retry limits of 0 are accepted, which shows in commands being
    // sent. Failing the second one ends the call without a whole format.
    expect({Exchange{"80CA 001F 01", "6D00"}, Exchange{"0084 0000 08"}.failing()});
    EXPECT_EQ(QKFormat(card, {&label[1], &pin[1], 0, &pin[1], 0, 0}), kTransportError) << "the limits pass";
}

TEST_F(Format, OptionsOutlastTheCallThatSetsThem)
{
    // The pattern counts up from 1, so the three-byte key further down is 010203.
    const Bytes key = pattern(33, 1);
    const std::string first16 = toHex(pattern(16, 1));
    expect(formatCommands({.mfRight = "1F1F", .authenticationKey = first16}));
    EXPECT_EQ(QKFormatEx3(card, kInfo, 0x1F1F, key.data(), 32), 0U);

    // A key over 32 bytes, a null key with a length, and a null card are each refused before the
    // options change, as the plain format below shows: it still uses 1F1F and the first 16 bytes.
    EXPECT_EQ(QKFormatEx3(card, kInfo, 0x0101, key.data(), 33), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKFormatEx3(card, kInfo, 0x0101, nullptr, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(QKFormatEx2(nullptr, kInfo, 0x0101), ERROR_INVALID_PARAMETER);
    expectPlainFormat(formatCommands({.mfRight = "1F1F", .authenticationKey = first16}));

    // QKFormatEx2 sets the right alone, and the key of the earlier call stays.
    expect(formatCommands({.mfRight = "0F0F", .authenticationKey = first16}));
    EXPECT_EQ(QKFormatEx2(card, kInfo, 0x0F0F), 0U);

    // A key shorter than 16 bytes is filled up with zeros.
    expect(formatCommands({.authenticationKey = "010203" + zeros(13)}));
    EXPECT_EQ(QKFormatEx3(card, kInfo, 0x3838, key.data(), 3), 0U);

    // A null key of length 0 brings the development key back.
    expect(formatCommands());
    EXPECT_EQ(QKFormatEx3(card, kInfo, 0x3838, nullptr, 0), 0U);
}

}  // namespace
}  // namespace qk::test
