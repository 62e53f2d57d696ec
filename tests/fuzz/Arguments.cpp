#include "fuzz/Arguments.h"

#include "fuzz/HostileTransport.h"

#include <qk/results.h>

#include <cstdlib>
#include <iostream>

namespace qk::test {
namespace {

/// The card is the subject, so most arguments have to be good enough to reach it.
constexpr std::size_t kRarely = 8;

/// A caller's buffer that takes whatever a false length makes the library read from its own.
constexpr DWORD kRoomy = 0x4000;

DWORD mostlyUsualLength(Choices& choices, std::size_t usual)
{
    return static_cast<DWORD>(choices.oneIn(kRarely / 2) ? choices.otherLength(usual) : usual);
}

void passOutput(Frame& frame, std::size_t capacity, DWORD lengthOnEntry)
{
    const DWORD* length = frame.hold(lengthOnEntry);
    frame.pass(frame.hold(Bytes(capacity)));
    frame.pass(length);
    frame.deliveries.push_back({length, capacity});
}

}  // namespace

void demand(bool holds, std::string_view function, const char* promise)
{
    if (holds)
        return;
    std::cerr << "ERROR: " << function << " broke the promise that " << promise << '\n';
    std::abort();
}

BYTE* Frame::hold(std::span<const BYTE> content)
{
    BYTE* copy = memory_.emplace_back(new BYTE[content.size()]).get();
    std::copy(content.begin(), content.end(), copy);
    return copy;
}

DWORD* Frame::hold(DWORD value)
{
    return reinterpret_cast<DWORD*>(hold(bytesOfRecord(value)));
}

void card(Frame& frame)
{
    frame.pass(frame.hCard);
}

void device(Frame& frame)
{
    frame.pass(frame.hCard ? *static_cast<HANDLE*>(frame.hCard) : nullptr);
    frame.isCardCommand = true;
}

Argument exactly(DWORD value)
{
    return [value](Frame& frame) { frame.pass(value); };
}

Argument number(std::vector<DWORD> usual)
{
    return [usual = std::move(usual)](Frame& frame) {
        frame.pass(frame.choices.oneIn(kRarely) ? frame.choices.number() : frame.choices.among(usual));
    };
}

Argument text(std::vector<std::string> usual)
{
    return [usual = std::move(usual)](Frame& frame) {
        Bytes characters = bytesOf(frame.choices.among(usual));
        if (frame.choices.oneIn(2 * kRarely))
            frame.choices.distort(characters);
        characters.push_back('\0');
        frame.pass(frame.hold(characters));
    };
}

Argument fixed(Bytes usual)
{
    return [usual = std::move(usual)](Frame& frame) {
        BYTE* memory = frame.hold(usual);
        if (frame.choices.oneIn(kRarely))
            frame.choices.damage({memory, usual.size()});
        frame.pass(memory);
    };
}

Argument fixed(std::size_t size)
{
    return [size](Frame& frame) { frame.pass(frame.hold(pattern(size))); };
}

Argument input(std::vector<Bytes> usual)
{
    return [usual = std::move(usual)](Frame& frame) {
        Bytes data = frame.choices.among(usual);
        if (frame.choices.oneIn(kRarely))
            frame.choices.distort(data);
        frame.lastLength = lengthOf(data);
        frame.pass(frame.hold(data));
        frame.pass(frame.lastLength);
    };
}

Argument input(std::size_t usualLength)
{
    return [usualLength](Frame& frame) {
        frame.lastLength = mostlyUsualLength(frame.choices, usualLength);
        frame.pass(frame.hold(pattern(frame.lastLength)));
        frame.pass(frame.lastLength);
    };
}

Argument length(std::size_t usual)
{
    return [usual](Frame& frame) {
        frame.lastLength = mostlyUsualLength(frame.choices, usual);
        frame.pass(frame.lastLength);
    };
}

void asLong(Frame& frame)
{
    frame.pass(frame.hold(Bytes(frame.lastLength)));
}

void lengthAgain(Frame& frame)
{
    const DWORD* length = frame.hold(frame.lastLength);
    frame.pass(length);
    frame.deliveries.push_back({length, frame.lastLength});
}

Argument room(std::size_t size)
{
    return [size](Frame& frame) { passOutput(frame, size, 0); };
}

Argument output(std::size_t usualSize)
{
    return [usualSize](Frame& frame) {
        const DWORD capacity = frame.choices.oneIn(4) ? kRoomy : mostlyUsualLength(frame.choices, usualSize);
        passOutput(frame, capacity, capacity);
    };
}

Argument outputOrQuery(std::size_t usualSize)
{
    return [buffer = output(usualSize)](Frame& frame) {
        if (!frame.choices.oneIn(kRarely))
            return buffer(frame);
        frame.pass(nullptr);
        frame.pass(frame.hold(DWORD{0}));
    };
}

DWORD Export::call(Choices& choices, HANDLE hCard) const
{
    Frame frame{choices, hCard};
    for (const Argument& argument : arguments_)
        argument(frame);
    demand(frame.words.size() == parameterCount_, name_, "it takes the arguments in the fuzzer's table");

    hostileTransport().expect(choices);
    const DWORD result = invoke_(frame);
    if (result != ERROR_SUCCESS)
        return result;

    const Traffic& traffic = hostileTransport().traffic;
    demand(traffic.exchanges == 0 || traffic.lostExchanges < traffic.exchanges, name_,
           "there is no success without an answer");
    for (const Frame::Delivery& delivery : frame.deliveries) {
        demand(*delivery.length <= delivery.capacity, name_, "a delivered length fits its buffer");
        demand(!frame.isCardCommand || *delivery.length <= traffic.bytesReceived, name_,
               "a command delivers no more than the card sent");
    }
    return result;
}

}  // namespace qk::test
