/*
 * Sends raw commands to the simulated card through its own exported transport, and builds through
 * the ZOR calls the files that the tests start from. personalise has to run before createKeyFiles,
 * which needs the user PIN and the directory made there. An ASSERT_OK that fails in one of these
 * void helpers ends only that helper, and the calling test goes on.
 */
#include "sim/SimulatorTest.h"

namespace qk::test {

const platform::Module& transportModule()
{
    static const platform::Module module{simulatorPath().string()};
    return module;
}

std::string send(HANDLE hDev, const Bytes& apdu)
{
    // An empty vector may give a null data pointer, so an empty command borrows this byte's
    // address with length 0.
    static constexpr BYTE kNothing = 0;
    Bytes reply(4096);
    // Goes in as the room in reply and comes back as the number of bytes written.
    DWORD length = lengthOf(reply);
    DWORD status = 0;
    const DWORD result = TRANSPORT(VXTransmit)(hDev, apdu.empty() ? &kNothing : apdu.data(), lengthOf(apdu),
                                               reply.data(), &length, &status);
    // A transport error becomes text that no hexadecimal reply can equal, so play reports it as a
    // mismatch.
    if (result != ERROR_SUCCESS)
        return "error " + std::to_string(result);
    reply.resize(length);
    // With no reply data and status 0x9000 this gives "9000", the default that a Step expects.
    return toHex(reply) + toHex(sim::encoded(status, 2));
}

void play(HANDLE hDev, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // The expected reply goes through fromHex and back so that its blanks drop out. Steps are
        // counted from 0.
        EXPECT_EQ(send(hDev, fromHex(step.command)), toHex(fromHex(step.reply)))
            << "step " << &step - steps.data() << ": " << step.command;
    }
}

void personalise(HANDLE hDev)
{
    const Bytes authenticationKey = fromHex("0123456789ABCDEFFEDCBA9876543210");
    ASSERT_OK(ZOR_CreateMF(hDev, nullptr, QK_MF_RIGHT_DEFAULT));
    ASSERT_OK(ZOR_CreateEF(hDev, 0x6F01, QK_EFTYPE_KEYFILE, 0x1F3F, 0x100));
    ASSERT_OK(ZOR_WriteKey(hDev, fromHex("2A 8A 01 33 0F 3F").data(), kUserPinValue, 6));
    ASSERT_OK(ZOR_WriteKey(hDev, fromHex("6D 8A 03 33 0F 3F").data(), kSoPinValue, 6));
    ASSERT_OK(ZOR_WriteKey(hDev, fromHex("E3 11 66 FF 0F 66").data(), authenticationKey.data(), 16));
    ASSERT_OK(ZOR_CreateDF(hDev, kKeyDf, nullptr, 0, 0x1F0F));
    ASSERT_OK(ZOR_ActiveMF(hDev));
}

DWORD presentUserPin(HANDLE hDev)
{
    DWORD triesLeft = 0;
    return ZOR_VerifyPin(hDev, QK_PINREF_USER, kUserPinValue, &triesLeft);
}

void createKeyFiles(HANDLE hDev, DWORD publicSize, DWORD privateSize, DWORD privateType)
{
    ASSERT_OK(presentUserPin(hDev));
    ASSERT_OK(ZOR_SelDF(hDev, kKeyDf, nullptr, 0));
    // Both results are dropped because the files need not exist yet.
    ZOR_DelEF(hDev, kPublicEf);
    ZOR_DelEF(hDev, kPrivateEf);
    ASSERT_OK(ZOR_CreateEF(hDev, kPublicEf, QK_EFTYPE_PUBKEY, 0x0F1F, publicSize));
    ASSERT_OK(ZOR_CreateEF(hDev, kPrivateEf, privateType, 0x1F1F, privateSize));
}

DWORD writeCurrentEf(HANDLE hDev, const Bytes& data, DWORD offset)
{
    const DWORD length = lengthOf(data);
    return ZOR_WriteEF(hDev, offset, data.data(), &length);
}

DWORD writeEf(HANDLE hDev, DWORD id, const Bytes& data)
{
    // The write goes to the current file, so a failed selection must return before it.
    const DWORD result = ZOR_SelEF(hDev, id);
    return result == ERROR_SUCCESS ? writeCurrentEf(hDev, data) : result;
}

Bytes readEf(HANDLE hDev, DWORD id)
{
    DWORD length = 0;
    if (ZOR_GetEFSize(hDev, id, &length) != ERROR_SUCCESS)
        return {};
    Bytes content(length);
    ZOR_ReadEF(hDev, 0, length, content.data(), &length);
    content.resize(length);
    return content;
}

}  // namespace qk::test
