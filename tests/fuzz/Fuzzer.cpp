// The libFuzzer target. An input is a series of steps: calls of exports, against a transport that spoils some
// of its answers, and changes to the card and to the shared sections behind the library's back.

#include "core/ContainerInfoImage.h"
#include "fuzz/Exports.h"
#include "fuzz/HostileTransport.h"
#include "platform/LogonProtection.h"
#include "platform/NamedMutex.h"
#include "platform/SharedSection.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qk::test {
namespace {

using platform::NamedMutex;
using platform::SharedSection;

constexpr std::size_t kMostSteps = 16;

HostileTransport& transport = hostileTransport();

/// A connection that is closed, with an honest transport, at its end.
class Connection {
public:
    Connection() { QKConnectDev(transport.reader.c_str(), &hCard_); }

    ~Connection()
    {
        transport.behave();
        QKDisconnectDev(hCard_);
    }

    HANDLE hCard() const { return hCard_; }

    void renew()
    {
        if (hCard_ && QKDisconnectDev(hCard_) != ERROR_SUCCESS)
            return;
        hCard_ = nullptr;
        QKConnectDev(transport.reader.c_str(), &hCard_);
    }

private:
    HANDLE hCard_ = nullptr;
};

/// Cleans up between inputs, on a thread of its own. The locks are recursive, so only another thread notices
/// one that an input has left held: it waits for ever, which is reported as a hang.
class Cleaner {
public:
    void clean()
    {
        std::unique_lock lock{lock_};
        isWanted_ = true;
        changed_.notify_one();
        changed_.wait(lock, [this] { return !isWanted_; });
    }

private:
    [[noreturn]] void serve()
    {
        for (std::unique_lock lock{lock_};; changed_.notify_one()) {
            changed_.wait(lock, [this] { return isWanted_; });
            forgetEverything();
            isWanted_ = false;
        }
    }

    /// Empties the library's caches, its format options and the certificate store.
    void forgetEverything()
    {
        const std::lock_guard transaction{transactionMutex_};
        const std::lock_guard connecting{connectMutex_};

        transport.card = {transport.card.profile, {{sim::kMasterFile, sim::kMasterFile, 0, {}, {}}}};
        demand(QKErase(connection_.hCard()) == ERROR_SUCCESS, "QKErase", "it works on an honest card");
        QKFormatEx3(connection_.hCard(), {}, QK_MF_RIGHT_DEFAULT, nullptr, 0);
        QKUnRegistAllCert(kProvider);

        // The first is the cleaner's own. Others are left when the transport has refused to close them.
        transport.connections.resize(1);
    }

    const Connection connection_;
    NamedMutex transactionMutex_{transport.reader + "_Vantorel_Mutex_Name_5.0", NamedMutex::Security::open};
    NamedMutex connectMutex_{transport.reader + "_Vantorel_Mutex_Name_5.0_1", NamedMutex::Security::open};

    std::mutex lock_;
    std::condition_variable changed_;
    bool isWanted_ = false;
    std::thread thread_{&Cleaner::serve, this};
};

/// What lasts from input to input.
struct World {
    const Samples samples{Connection{}.hCard()};
    const std::string serialText = toHex(samples.card.profile.serial);
    const Exports exports = allExports(samples, serialText);
    const Exports containerExports = containerFunctions(samples);
    SharedSection containerImage = section("con_info_");
    SharedSection pinRecord = section("MorvekCached");
    Cleaner cleaner;

    SharedSection section(const char* prefix) const
    {
        SharedSection opened = SharedSection::open(prefix + serialText);
        demand(bool{opened}, prefix, "the library keeps a section of that name");
        return opened;
    }
};

/// Never destroyed, since the cleaner never ends.
World* world = nullptr;

void varyCard(Choices& choices)
{
    sim::Card& card = transport.card;
    sim::Profile& profile = card.profile;
    const std::function<void()> changes[] = {
        [&] { card.activated = false; },
        [&] { card.directories.clear(); },
        [&] {
            card.session.level = choices.oneOf({0, 3, 6});
        },
        [&] { profile.deviceFlag = 1; },
        [&] {
            profile.deviceKind = choices.oneOf({2, 4, 8, 3});
        },
        [&] {
            profile.version = choices.oneOf({0x40, 0x41});
        },
        [&] { profile.pinMode = choices.below(6); },
        [&] { profile.cardType = choices.below(5); },
        [&] { profile.chipType = choices.byte(); },
        [&] { profile.capabilities = choices.byte(); },
        [&] { profile.bufferLength = choices.number(); },
        [&] { profile.oldCapabilityQuery = true; },
        [&] { profile.randomFlag = true; },
        [&] { profile.reservedSections = false; },
        [&] { profile.moreDataReplies = true; },
    };
    choices.among(changes)();
}

/// Unlike a spoilt answer, a damaged file tells the same lie each time that it is read.
void damageFile(Choices& choices)
{
    std::vector<std::span<BYTE>> contents(transport.card.reservedSections.begin(),
                                          transport.card.reservedSections.end());
    for (sim::Directory& directory : transport.card.directories) {
        for (sim::File& file : directory.files)
            contents.emplace_back(file.content);
    }
    choices.damage(choices.among(contents));
}

void callOneOf(const Exports& exports, Choices& choices, HANDLE hCard)
{
    exports[choices.below(exports.size())].call(choices, hCard);
}

/// Has the library fill the image, damages it, and goes on with calls that depend on it.
void damageContainerImage(Choices& choices, HANDLE hCard)
{
    Bytes certificate = world->samples.certificate;
    for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        DWORD length = lengthOf(certificate);
        QKReadCert(hCard, "rsa1024", keySpec, certificate.data(), &length);
    }

    const std::span view = world->containerImage.map(SharedSection::Access::write);
    auto& image = *reinterpret_cast<ContainerInfoImage*>(view.data());
    do {
        const std::size_t slot = choices.oneIn(2) ? choices.below(kContainerSlots) : 0;
        ContainerRecord& record = image.records[slot];
        DWORD* const numbers[] = {&image.directory.usedSlots,
                                  &image.directory.lastSlot,
                                  &image.directory.recordLengths[slot],
                                  &record.keyPairFlags,
                                  &record.exchangeCertificateLength,
                                  &record.signatureCertificateLength,
                                  &record.nameLength};
        const std::span<BYTE> regions[] = {record.keyType, memoryOf(record.nameField),
                                           memoryOf(record.exchangeCopy), memoryOf(record.signatureCopy),
                                           memoryOf(image)};
        if (choices.oneIn(2)) {
            choices.damage(choices.among(regions));
        } else {
            DWORD& number = *choices.among(numbers);
            number = choices.number();
        }
    } while (choices.oneIn(2));

    for (std::size_t calls = choices.below(4); calls > 0; --calls)
        callOneOf(world->containerExports, choices, hCard);
}

/// Another process of this logon can also seal a PIN field that holds anything.
void forgePinRecord(Choices& choices)
{
    CachedPinRecord record{};
    world->serialText.copy(record.szDevSerial, sizeof record.szDevSerial);
    const CachedPinRecord request = record;
    choices.damage(memoryOf(record));
    if (!choices.oneIn(4))
        platform::protectForLogon(memoryOf(record.szDevPin).first<platform::kProtectedBlockSize>());
    std::ranges::copy(memoryOf(record), world->pinRecord.map(SharedSection::Access::write).begin());

    record = request;
    QKReadCachedPin(&record, sizeof record);
    demand(textIn(record.szDevPin).size() <= 64, "QKReadCachedPin", "a PIN has at most 64 characters");
}

void runStream(Choices& choices, HANDLE hCard)
{
    HANDLE context = nullptr;
    const bool isSm1 = choices.oneIn(2);
    const DWORD keyLength = isSm1 ? 32 : 16;
    const Argument newStream = [&](Frame& frame) { frame.pass(&context); };
    const Argument stream = [&](Frame& frame) { frame.pass(context); };
    const Export start = EXPORT(QKSymInit, card, exactly(isSm1 ? QK_ALG_SM1 : QK_ALG_SSF33), fixed(keyLength),
                                exactly(8 * keyLength), input(16), input(0), number({ECB_MODE, CBC_MODE}),
                                number({ENCRYPT_MODE, DECRYPT_MODE}), newStream);
    if (start.call(choices, hCard) != ERROR_SUCCESS)
        return;

    for (std::size_t updates = choices.below(3); updates > 0; --updates)
        EXPORT(QKSymUpdate, card, stream, input(32), outputOrQuery(48)).call(choices, hCard);

    // A context that the token kept from finishing stays alive, and reachable, in the library, as any
    // caller's that never ends its stream; a decryption whose end was refused is gone already.
    EXPORT(QKSymFinal, card, stream, output(32)).call(choices, hCard);
}

void takeStep(Choices& choices, Connection& connection)
{
    transport.behave();
    switch (choices.below(24)) {  // most steps are calls
    case 1:
    case 2:
    case 3:
        return damageContainerImage(choices, connection.hCard());
    case 4:
    case 5:
        return damageFile(choices);
    case 6:
        return varyCard(choices);
    case 7:
        return forgePinRecord(choices);
    case 8:
        return runStream(choices, connection.hCard());
    case 9:
        transport.expect(choices);
        return connection.renew();
    default:
        callOneOf(world->exports, choices, connection.hCard());
    }
}

void setUp()
{
    const char* systemFolder = std::getenv("QK_SYSTEM_DIR");
    demand(std::getenv("QK_TEST_DIR") && systemFolder, "The fuzzer", "it runs in tests/sandbox");
    std::ofstream{std::filesystem::path{systemFolder} / "KPX.dll"} << "a font that ends early";

    // The names of all shared objects come from these two, so that runs at once share none.
    transport.card.profile.serial = sim::randomSerial();
    transport.reader = "Reader " + toHex(transport.card.profile.serial);
    world = new World;
    world->cleaner.clean();
}

void runInput(Choices choices)
{
    transport.card = world->samples.card;
    for (std::size_t changes = choices.below(4); changes > 0; --changes)
        varyCard(choices);
    {
        Connection connection;
        for (std::size_t step = 0; step < kMostSteps && choices.areLeft(); ++step)
            takeStep(choices, connection);
    }
    world->cleaner.clean();
}

}  // namespace
}  // namespace qk::test

/// Takes the place of the C library's, so that the pauses between polls of the display cost no time.
extern "C" int nanosleep(const timespec*, timespec*)
{
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qk::test::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, std::size_t size)
{
    qk::test::runInput(qk::test::Choices{{data, size}});
    return 0;
}
