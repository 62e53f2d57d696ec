#include "soundness/Tour.h"

#include "support/Process.h"

#include <fstream>
#include <set>

namespace qk::test {

void Tour::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(StockedToken::SetUp());
    std::ofstream{systemFolder() / "KPX.dll"} << "glyphs";

    // The card commands find the container DF and a certificate selected, and every volatile key loaded.
    alter([this](sim::Card& state) {
        constexpr WORD kCertificateEf = 0x7F50;
        state.session.currentDf = kContainerDf;
        state.session.currentEf = kCertificateEf;
        state.session.temporaryKey = sm2.privateKey();
        state.session.challenge = pattern(8);
        state.session.display.text = bytesOf("Pay?");
        state.eepromKeys = state.session.keys;
    });
    start_ = card();

    for (const auto addRows :
         {&Tour::addFileSystemCommands, &Tour::addDeviceCommands, &Tour::addRsaCommands,
          &Tour::addSm2Commands, &Tour::addCipherCommands, &Tour::addDevices, &Tour::addToken, &Tour::addPins,
          &Tour::addFilesAndContainers, &Tour::addCertificates, &Tour::addRsa, &Tour::addDigests,
          &Tour::addWrappers, &Tour::addSm2, &Tour::addCiphers})
        (this->*addRows)();
}

void Tour::prepare(const Call& call)
{
    returnTo(start_);
    call.prepare();
}

void Tour::useAlternativeCommandForms()
{
    start_.profile.deviceFlag = 1;
    returnTo(start_);
    connect();
}

std::vector<Variation> Tour::variationsOf(const Call& call, const Outcome& valid)
{
    std::vector<Variation> variations;
    for (std::size_t place = 0; place < call.arguments.size(); ++place) {
        const Argument& argument = call.arguments[place];
        if (call.isPointer(place))
            variations.push_back({Variation::null, place});
        if (argument.isText)
            variations.push_back({Variation::emptyText, place});
        if (argument.measures.empty())
            continue;

        const DWORD given = argument.number / argument.unitsPerByte;
        const DWORD delivered = valid.numbers[place] / argument.unitsPerByte;
        for (const DWORD length : std::set<DWORD>{0, delivered - 1, delivered, given - 1}) {
            if (length < given)
                variations.push_back({Variation::length, place, length});
        }
    }
    return variations;
}

Argument Tour::room(std::size_t size) const
{
    Bytes stale(size);
    for (std::size_t i = 0; i < size; ++i)
        stale[i] = plaintext[i % plaintext.size()];
    return stale;
}

Argument Tour::newHandle(void (*release)(HANDLE))
{
    return {{}, [release](void* place) {
                if (HANDLE handle = *static_cast<HANDLE*>(place))
                    release(handle);
            }};
}

}  // namespace qk::test
