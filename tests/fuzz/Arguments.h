// Calls written as data. Every buffer has exactly the size that the headers ask for, so that the sanitizer
// sees any step beyond it.
#pragma once

#include "fuzz/Choices.h"

#include <functional>
#include <memory>
#include <utility>

namespace qk::test {

/// Ends the run, as a crash does, when the library has broken a promise.
void demand(bool holds, std::string_view function, const char* promise);

/// The arguments of one call, and the memory behind them.
class Frame {
public:
    Frame(Choices& given, HANDLE card) : choices{given}, hCard{card} {}

    void pass(std::uintptr_t number) { words.push_back(number); }
    void pass(const void* pointer) { pass(reinterpret_cast<std::uintptr_t>(pointer)); }

    /// A copy that lasts as long as the frame.
    BYTE* hold(std::span<const BYTE> content);
    DWORD* hold(DWORD value);

    /// An output's length, and the bytes that the output has.
    struct Delivery {
        const DWORD* length;
        std::size_t capacity;
    };

    Choices& choices;
    HANDLE hCard;
    std::vector<std::uintptr_t> words;
    std::vector<Delivery> deliveries;
    DWORD lastLength = 0;
    bool isCardCommand = false;

private:
    std::vector<std::unique_ptr<BYTE[]>> memory_;
};

/// Adds one parameter or two to a frame.
using Argument = std::function<void(Frame&)>;

template <class Record>
Bytes bytesOfRecord(const Record& record)
{
    const auto* first = reinterpret_cast<const BYTE*>(&record);
    return {first, first + sizeof record};
}

void card(Frame& frame);
void device(Frame& frame);

Argument exactly(DWORD value);

/// One of the values, and now and then any other.
Argument number(std::vector<DWORD> usual);
Argument text(std::vector<std::string> usual);

/// A pointer to memory of a fixed size, or a record that is passed by value.
Argument fixed(Bytes usual);
Argument fixed(std::size_t size);

/// Data and its length.
Argument input(std::vector<Bytes> usual);
Argument input(std::size_t usualLength);

/// A length alone.
Argument length(std::size_t usual);

/// A buffer as long as the last length, and a pointer to that length.
void asLong(Frame& frame);
void lengthAgain(Frame& frame);

/// A buffer of a fixed size, and a length that is only written.
Argument room(std::size_t size);

/// A buffer and a length that tells its size; under the output-buffer rule the buffer may be null.
Argument output(std::size_t usualSize);
Argument outputOrQuery(std::size_t usualSize);

class Export {
public:
    template <class... Parameters>
    Export(const char* name, DWORD(QKAPI* function)(Parameters...), std::vector<Argument> arguments)
        : name_{name},
          arguments_{std::move(arguments)},
          parameterCount_{sizeof...(Parameters)},
          invoke_{[function](const Frame& frame) {
              return invoke(function, frame, std::index_sequence_for<Parameters...>{});
          }}
    {}

    /// Calls the function against the hostile transport, and checks what holds whatever the card says.
    DWORD call(Choices& choices, HANDLE hCard) const;

private:
    template <class Parameter>
    static Parameter as(std::uintptr_t word)
    {
        if constexpr (std::is_class_v<Parameter>)
            return *reinterpret_cast<const Parameter*>(word);
        else if constexpr (std::is_pointer_v<Parameter>)
            return reinterpret_cast<Parameter>(word);
        else
            return static_cast<Parameter>(word);
    }

    template <class... Parameters, std::size_t... index>
    static DWORD invoke(DWORD(QKAPI* function)(Parameters...), [[maybe_unused]] const Frame& frame,
                        std::index_sequence<index...>)
    {
        return function(as<Parameters>(frame.words[index])...);
    }

    const char* name_;
    std::vector<Argument> arguments_;
    std::size_t parameterCount_;
    std::function<DWORD(const Frame&)> invoke_;
};

}  // namespace qk::test

/// EXPORT(ZOR_GenRandom, device, length(8), asLong): the function, and how its arguments are made.
#define EXPORT(function, ...) (qk::test::Export{#function, function, {__VA_ARGS__}})
