// The device table is filled once, so every test here has a library of its own.
#include "support/scripted/Installation.h"

#include <gmock/gmock.h>

namespace qk::test {
namespace {

class DeviceTable : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(copy.load(), 0U); }

    DWORD tryConnecting(const std::string& reader)
    {
        script.exchanges = {{"00A4 0000 02 3F00"}};
        HANDLE card = nullptr;
        const DWORD result = EXPORT(copy, QKConnectDev)(reader.c_str(), &card);
        if (card)
            EXPORT(copy, QKDisconnectDev)(card);
        EXPECT_TRUE(script.connections.empty());
        return result;
    }

    Installation copy;
    TransportFile transport{copy.folder};
    Script& script = transport.script();
};

TEST_F(DeviceTable, IsFilledByTheFirstListThatHasAReader)
{
    script.failures["VXListReaders"] = kTransportError;
    EXPECT_EQ(tryConnecting("A"), kTransportError);
    EXPECT_THAT(script.arguments["VXListReaders"], testing::ElementsAre(400));
    script.failures.clear();

    script.readers = {};
    EXPECT_EQ(tryConnecting("A"), ERROR_INVALID_FUNCTION);
    script.readers = {"A"};
    EXPECT_EQ(tryConnecting("A"), 0U);
    script.readers = {"A", "B"};
    EXPECT_EQ(tryConnecting("B"), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(tryConnecting(""), ERROR_INVALID_FUNCTION) << "an unused row is no reader";
}

TEST_F(DeviceTable, LeavesOutReadersBeyond32)
{
    script.readers.clear();
    for (int i = 1; i <= 40; ++i)
        script.readers.push_back("R" + std::to_string(i));
    EXPECT_EQ(tryConnecting("R32"), 0U);
    EXPECT_EQ(tryConnecting("R33"), ERROR_INVALID_FUNCTION);
}

TEST_F(DeviceTable, TakesNamesOfUpTo63Characters)
{
    script.readers = {std::string(64, 'a'), std::string(63, 'b'), "../c"};
    EXPECT_EQ(tryConnecting(std::string(64, 'a')), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tryConnecting(std::string(63, 'a')), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(tryConnecting(std::string(63, 'b')), 0U);
    EXPECT_EQ(tryConnecting("../c"), 0U);
}

TEST_F(DeviceTable, IgnoresANameThatTheListsBufferCutsOff)
{
    script.readers = {"first", std::string(389, 'x'), "cut off"};
    EXPECT_EQ(tryConnecting("first"), 0U);
    EXPECT_EQ(tryConnecting("cut "), ERROR_INVALID_FUNCTION);
}

}  // namespace
}  // namespace qk::test
