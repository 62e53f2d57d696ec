// The file with the library's secrets. Each test has a copy of the library, with no such file beside it at
// first.
#include "support/LogSettings.h"
#include "support/scripted/Installation.h"

#include <gmock/gmock.h>

namespace qk::test {
namespace {

using Secrets = std::map<std::string, std::string>;

const Secrets kSound = {{"DefaultPin", "123456"},
                        {"DefaultSoPinSeed", "twenty-characters-ok"},
                        {"SecondSeed", "eleven-long"},
                        {"DeviceAuthKey", "000102030405060708090a0b0c0d0e0f"},
                        {"MasterKeyConstant", "000102030405060708090A0B"}};

const QK_FORMATINFO kInfo{"Label", "so", 3, "user", 3, 0};
const Exchange kSelectMF{"00A4 0000 02 3F00"};

Secrets soundBut(const std::string& key, const std::string& value)
{
    Secrets secrets = kSound;
    secrets[key] = value;
    return secrets;
}

void write(const std::filesystem::path& folder, const Secrets& secrets)
{
    std::ofstream file{folder / "TZA00001.ini"};
    file << "[Secrets]\n";
    for (const auto& [key, value] : secrets)
        file << key << '=' << value << '\n';
}

class SecretsFile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(copy.load(), 0U);
        script.exchanges = {kSelectMF};
        ASSERT_EQ(EXPORT(copy, QKConnectDev)(kReader, &card), 0U);
    }

    void TearDown() override
    {
        remove(systemFolder() / "TZA00001.ini");
        EXPECT_EQ(EXPORT(copy, QKDisconnectDev)(card), 0U);
        EXPECT_THAT(script.faults, testing::IsEmpty());
    }

    DWORD format() { return EXPORT(copy, QKFormat)(card, kInfo); }
    DWORD changeLimits() { return EXPORT(copy, QKChangePINRetryNum)(card, 3, 3); }
    DWORD deleteApplication() { return EXPORT(copy, QKDeleteApp)(card, nullptr); }

    /// Expects the library to present this value as that of the default PIN.
    void expectDefaultPin(const std::string& value)
    {
        script.exchanges = {kSelectMF, {"80CA 0016 01", "6A86"}, {"0020 006D 06" + value, "63C1"}};
        EXPECT_EQ(changeLimits(), QK_ERR_PIN_INCORRECT);
    }

    /// The one line that the log holds, after "[T] refuseSetting IDS" and before its line end.
    static std::string refusal()
    {
        const std::string text = generalised(contentOf(Settings::log()));
        const std::string front = "[T] refuseSetting IDS";
        EXPECT_TRUE(text.starts_with(front) && text.ends_with("\r\n") && std::ranges::count(text, '\n') == 1)
            << text;
        return text.substr(front.size(), text.size() - front.size() - 2);
    }

    /// Whether the refusal names this settings file, as the library wrote its path.
    static void expectFileNamed(const std::filesystem::path& folder, const std::string& key)
    {
        static const std::regex form{"(.+): (\\w+) is missing or malformed"};
        std::smatch parts;
        const std::string line = refusal();
        ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
        EXPECT_TRUE(equivalent(std::filesystem::path{parts.str(1)}, folder / "TZA00001.ini")) << line;
        EXPECT_EQ(parts.str(2), key);
    }

    Settings errorsOnly{"levelfilter=2"};
    Installation copy;
    TransportFile transport{copy.folder};
    Script& script = transport.script();
    HANDLE card = nullptr;
};

// The values are those of 654321 and 123456, from `openssl md5`.
TEST_F(SecretsFile, TheLibrarysFolderComesBeforeTheSystemFolder)
{
    EXPECT_EQ(changeLimits(), QK_ERR_GENERAL);
    EXPECT_EQ(format(), QK_ERR_GENERAL);

    write(systemFolder(), soundBut("DefaultPin", "654321"));
    expectDefaultPin("336770151102");
    write(copy.folder, kSound);
    expectDefaultPin("394959565788");

    write(copy.folder, {});
    EXPECT_EQ(changeLimits(), QK_ERR_GENERAL) << "two files are not mixed";
}

TEST_F(SecretsFile, ABadValueIsNamedButNotShownAndNothingIsSent)
{
    const std::function<DWORD()> formatting = [&] { return format(); };
    const std::function<DWORD()> changing = [&] { return changeLimits(); };
    const std::function<DWORD()> deleting = [&] { return deleteApplication(); };
    const struct {
        const char* key;
        std::vector<std::string> values;
        std::vector<std::function<DWORD()>> users;
    } cases[] = {
        {"DefaultPin", {"73519", "7351968", "73519x"}, {changing, deleting}},
        {"DefaultSoPinSeed", {std::string(19, 'z'), std::string(21, 'z')}, {formatting, deleting}},
        {"SecondSeed", {std::string(10, 'z'), std::string(12, 'z')}, {formatting}},
        {"DeviceAuthKey", {std::string(30, 'A'), std::string(31, 'A') + 'G'}, {formatting}},
        {"MasterKeyConstant", {std::string(26, 'A'), "-1" + std::string(22, 'A')}, {formatting}},
    };
    for (const auto& c : cases) {
        std::vector<Secrets> files{kSound, soundBut(c.key, "")};
        files[0].erase(c.key);
        for (const std::string& value : c.values)
            files.push_back(soundBut(c.key, value));

        for (const Secrets& secrets : files) {
            SCOPED_TRACE(testing::PrintToString(secrets));
            write(copy.folder, secrets);
            for (const auto& user : c.users) {
                resize_file(Settings::log(), 0);
                EXPECT_EQ(user(), QK_ERR_GENERAL);
                expectFileNamed(copy.folder, c.key);
            }
        }
    }
}

TEST_F(SecretsFile, TheLogNamesTheFileThatWasReadOrSaysThatThereWasNone)
{
    resize_file(Settings::log(), 0);
    EXPECT_EQ(format(), QK_ERR_GENERAL);
    static const std::regex form{
        "TZA00001\\.ini: (\\w+) is missing, since neither (.+) nor (.+) holds that file"};
    std::smatch parts;
    const std::string line = refusal();
    ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
    EXPECT_EQ(parts.str(1), "DeviceAuthKey");
    EXPECT_TRUE(equivalent(std::filesystem::path{parts.str(2)}, copy.folder)) << line;
    EXPECT_TRUE(equivalent(std::filesystem::path{parts.str(3)}, systemFolder())) << line;

    Secrets secrets = kSound;
    secrets.erase("SecondSeed");
    write(systemFolder(), secrets);
    resize_file(Settings::log(), 0);
    EXPECT_EQ(format(), QK_ERR_GENERAL);
    expectFileNamed(systemFolder(), "SecondSeed");
}

TEST_F(SecretsFile, FormatNeedsNeitherTheDefaultPinNorAKeyThatItIsGiven)
{
    Secrets secrets = kSound;
    secrets.erase("DefaultPin");
    secrets.erase("DeviceAuthKey");
    write(copy.folder, secrets);

    script.exchanges = {{"80CA 001F 01", "6D00"}, Exchange{"0084 0000 08"}.failing()};
    EXPECT_EQ(EXPORT(copy, QKFormatEx3)(card, kInfo, 0x3838, pattern(16).data(), 16), kTransportError);
}

}  // namespace
}  // namespace qk::test
