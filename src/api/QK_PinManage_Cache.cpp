// The PIN cache: one record for each token, in a section that the user's processes share.

#include "api/QK_PinManage_Cache.h"

#include "base/Conversions.h"
#include "base/Libcrypto.h"
#include "base/Transport.h"
#include "core/ApiCall.h"
#include "core/Fun_Global_Devices.h"
#include "core/Fun_Global_Sections.h"
#include "platform/LogonProtection.h"

using namespace qk;
using platform::SharedSection;

namespace {

/// A reader receives the record up to the end of the protected part of its PIN field.
constexpr std::size_t kDeliveredSize = offsetof(CachedPinRecord, szDevPin) + platform::kProtectedBlockSize;
static_assert(kLongestPin < platform::kProtectedPayloadSize);

auto protectedPart(CachedPinRecord& record)
{
    return memoryOf(record.szDevPin).first<platform::kProtectedBlockSize>();
}

/// The serial as the library names it, 16 uppercase digits, from 16 digits in either case; empty for any
/// other text, under which no wipe would ever look.
std::string serialTextOf(const char (&field)[20])
{
    DeviceSerial serial{};
    return QK_HexToBin(textIn(field), serial) ? QK_BinToHex(serial) : std::string{};
}

std::string sectionName(std::string_view serialText)
{
    return std::string{"MorvekCached"}.append(serialText);
}

SharedSection openSection(const Tracer& tracer, const std::string& name)
{
    tracer.trace("szCachedName = %s", name);
    return SharedSection::open(name);
}

ByteSpan recordIn(SharedSection& section, SharedSection::Access access)
{
    const ByteSpan view = section.map(access);
    require(!view.empty(), QK_ERR_GENERAL);
    return view.first(sizeof(CachedPinRecord));
}

SharedSection openOrCreateSection(const Tracer& tracer, const std::string& name)
{
    if (SharedSection existing = openSection(tracer, name))
        return existing;
    tracer.trace("OpenFileMapping Err");

    SharedSection section = obtainSection(
        tracer, name,
        [](const std::string& plain) {
            return SharedSection::create(plain, SharedSection::Security::currentUser);
        },
        [&](const std::string& fallback) {
            tracer.trace("szCachedName = %s", fallback);
            return SharedSection::create(fallback, SharedSection::Security::standard);
        },
        IfNotOurs::trySuffix);
    if (section.failure() == SharedSection::Failure::noDescriptor)
        check(section.systemError());
    require(bool{section}, QK_ERR_GENERAL);
    return section;
}

Wiped<CachedPinRecord> protectedCopyOf(const CachedPinRecord& given, std::string_view serialText)
{
    Wiped<CachedPinRecord> record;
    copyInto(memoryOf(record.szDevName), memoryOf(given.szDevName));
    copyInto(memoryOf(record.szDevSerial), bytesOf(serialText));
    copyInto(protectedPart(record).first(kLongestPin), bytesOf(textIn(given.szDevPin)));

    const CryptoScope scope;
    require(platform::protectForLogon(protectedPart(record)), QK_ERR_GENERAL);
    return record;
}

/// Text that runs to the end of its field is not the library's: a reader would run on beyond it.
bool isTerminated(std::span<const char> field) noexcept
{
    return textIn(field).size() < field.size();
}

/// QK_ERR_NOT_CACHED for a record that has been wiped, that the library did not write, that this logon cannot
/// read, or whose PIN a writer killed in its copy left half written.
Wiped<CachedPinRecord> unprotectedRecordIn(SharedSection& section)
{
    Wiped<CachedPinRecord> record;
    copyShared(memoryOf<CachedPinRecord>(record), recordIn(section, SharedSection::Access::read));
    require(!textIn(record.szDevSerial).empty() && isTerminated(record.szDevName) &&
                isTerminated(record.szDevSerial),
            QK_ERR_NOT_CACHED);

    const CryptoScope scope;
    require(platform::unprotectForLogon(protectedPart(record)), QK_ERR_NOT_CACHED);
    record.szDevPin[kLongestPin] = '\0';
    return record;
}

/// Zeros are safe in any section, so a wipe trusts none: it reaches every section of either name that it may
/// write, also one that reading and caching pass over for its owner or label, where a PIN would stay.
void wipeRecord(const Tracer& tracer, const std::string& serialText)
{
    // After a removal no row holds the serial, and the flag is clear already.
    QK_SetPinCachedFlag(serialText, false);

    // False when the section may be there but cannot be opened, told or mapped, which fails the call once
    // both names are done. None, one that the caller may not open, one that is not of the library's kind and
    // one whose pages cannot be written hold nothing to wipe.
    const auto wipeIn = [&](const std::string& name, const char* lineWhenFound, const char* lineWhenMissing) {
        tracer.trace("szCachedName = %s", name);
        SharedSection section = SharedSection::openToWipe(name);
        if (!section) {
            tracer.traceNumber(lineWhenMissing, section.systemError());
            const SharedSection::Failure failure = section.failure();
            return failure == SharedSection::Failure::missing ||
                   failure == SharedSection::Failure::accessDenied ||
                   failure == SharedSection::Failure::notOurs;
        }
        tracer.trace(lineWhenFound);
        const ByteSpan view = section.map(SharedSection::Access::write);
        if (view.empty())
            return section.failure() == SharedSection::Failure::notOurs;  // no record could be there
        const std::size_t length = std::min(view.size(), sizeof(CachedPinRecord));
        copyShared(view.first(length), Bytes(length));
        section.flush();
        return true;
    };
    const bool plainWiped =
        wipeIn(sectionName(serialText), "OpenFileMapping OK 1 ", "GetLastError = %d , 0x%08x");
    const bool fallbackWiped = wipeIn(sectionName(serialText) + kLowIntegritySuffix, "OpenFileMapping OK 2 ",
                                      "GetLastError 2 = %d , 0x%08x");
    require(plainWiped && fallbackWiped, QK_ERR_GENERAL);
}

}  // namespace

void qk::cacheUserPin(const CardHandle& card, std::string_view pin) noexcept
{
    resultOf([&] {
        Wiped<CachedPinRecord> record;
        copyInto(memoryOf(record.szDevName), bytesOf(card.name));
        copyInto(memoryOf(record.szDevSerial), bytesOf(QK_BinToHex(card.serial)));
        copyInto(memoryOf(record.szDevPin), bytesOf(pin));
        QKWriteCachedPin(&record, sizeof record);
    });
}

void qk::forgetUserPin(const CardHandle& card) noexcept
{
    const Tracer tracer;
    resultOf([&] { wipeRecord(tracer, QK_BinToHex(card.serial)); });
}

DWORD QKAPI QKWriteCachedPin(const CachedPinRecord* pRecord, DWORD /*dwRecordLen*/)
{
    if (!pRecord)
        return ERROR_INVALID_PARAMETER;
    const std::string serialText = serialTextOf(pRecord->szDevSerial);
    if (serialText.empty())
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.trace("szDevSerial [in] = %s", textIn(pRecord->szDevSerial));
    call.trace("szDevPin [in] = %s", Masked{});

    return call.complete([&] {
        const Wiped<CachedPinRecord> record = protectedCopyOf(*pRecord, serialText);
        SharedSection section = openOrCreateSection(call, sectionName(serialText));
        copyShared(recordIn(section, SharedSection::Access::write), memoryOf<const CachedPinRecord>(record));
        section.flush();
        keepSection(sectionName(serialText), std::move(section));
        require(QK_SetPinCachedFlag(serialText, true), ERROR_INVALID_FUNCTION);
    });
}

DWORD QKAPI QKReadCachedPin(CachedPinRecord* pRecord, DWORD /*dwRecordLen*/)
{
    if (!pRecord)
        return ERROR_INVALID_PARAMETER;
    const std::string serialText = serialTextOf(pRecord->szDevSerial);
    if (serialText.empty())
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.trace("szDevSerial [in] = %s", textIn(pRecord->szDevSerial));

    call.run([&] {
        bool isFallback = false;
        SharedSection section = obtainSection(
            call, sectionName(serialText), [&](const std::string& plain) { return openSection(call, plain); },
            [&](const std::string& fallback) {
                isFallback = true;
                return openSection(call, fallback);
            },
            IfNotOurs::trySuffix);
        require(bool{section}, isFallback ? QK_ERR_GENERAL : QK_ERR_NOT_CACHED);

        const Wiped<CachedPinRecord> record = unprotectedRecordIn(section);
        copyInto(memoryOf(*pRecord), memoryOf<const CachedPinRecord>(record).first(kDeliveredSize));
        require(isFallback || QK_GetPinCachedFlag(serialText), QK_ERR_NOT_CACHED);
    });
    call.trace("szDevPin [out] = %s", Masked{});
    return call.finish();
}

DWORD QKAPI QKClearPin(const char* pszDeviceName)
{
    if (!pszDeviceName)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.trace("pszDeviceName = %s", pszDeviceName);

    return call.complete([&] {
        if (const std::string serialText = lastSerialOf(pszDeviceName); !serialText.empty())
            wipeRecord(call, serialText);
    });
}

DWORD QKAPI QKClearAllPin()
{
    return ApiCall{}.complete([] {
        std::array<char, kReaderListSize> list{};
        DWORD length = lengthOf(list);
        DWORD count = 0;
        check(transport().VXListReaders(list.data(), &length, &count));

        for (const std::string& name : namesInList(list)) {
            DWORD state = 0;
            check(transport().VXGetDevState(name.c_str(), &state));
            if (state == QK_STATE_PRESENT)
                check(QKClearPin(name.c_str()));
        }
    });
}
