// A call of an exported function, written as data: its arguments, and what it has to leave in them.
#pragma once

#include "support/Bytes.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace qk::test {

/// What an output holds before the call.
constexpr BYTE kUnwritten = 0xEE;

/// A number, or a pointer to memory of exactly the size given, so that a sanitizer sees any step beyond it.
struct Argument {
    Argument(std::integral auto value) : number{static_cast<DWORD>(value)} {}
    Argument(std::nullptr_t) {}

    /// Input, which has to stay as it is.
    Argument(const Bytes& input);
    Argument(Bytes contentBefore, Bytes contentAfter);

    DWORD number = 0;
    bool isMemory = false;
    bool mayBeNull = false;
    Bytes before;
    Bytes after;
};

/// An output buffer that has to receive these bytes; the rest of a larger one has to stay as it is.
Argument gives(const Bytes& content, std::size_t bufferSize = 0);

/// An output DWORD.
Argument gives(DWORD value);

/// An output that has to stay as it is.
Argument untouched(std::size_t size = sizeof(DWORD));

/// A DWORD that is read, and perhaps changed.
Argument holds(DWORD before, DWORD after);
Argument holds(DWORD value);

/// A pointer that the function does not demand.
Argument nullable(Argument pointer);

/// The bytes of a DWORD in memory.
Bytes littleEndian(DWORD value);

/// A function that takes a handle, and its other arguments.
class Call {
public:
    template <class... Parameters>
    Call(const char* functionName, DWORD(QKAPI* function)(HANDLE, Parameters...),
         std::initializer_list<Argument> values)
        : name{functionName}, arguments{values}, invoke_{[function](HANDLE handle, Arguments& given) {
              return invoke(function, handle, given, std::index_sequence_for<Parameters...>{});
          }}
    {}

    DWORD result(HANDLE handle) const;

    /// Also expects of every pointer argument what it is to hold afterwards.
    DWORD resultWithOutputsChecked(HANDLE handle) const;

    std::string name;
    std::vector<Argument> arguments;

private:
    using Arguments = std::vector<Argument>;

    template <class Parameter>
    static Parameter pass(Argument& argument)
    {
        if constexpr (std::is_pointer_v<Parameter>)
            return argument.isMemory ? reinterpret_cast<Parameter>(argument.before.data()) : nullptr;
        else
            return static_cast<Parameter>(argument.number);
    }

    template <class... Parameters, std::size_t... index>
    static DWORD invoke(DWORD(QKAPI* function)(HANDLE, Parameters...), HANDLE handle,
                        [[maybe_unused]] Arguments& given, std::index_sequence<index...>)
    {
        return function(handle, pass<Parameters>(given.at(index))...);
    }

    std::function<DWORD(HANDLE, Arguments&)> invoke_;
};

}  // namespace qk::test

/// CALL(ZOR_GetEFSize, 0x7F02, gives(40)): the function, and its arguments behind the handle.
#define CALL(function, ...) (qk::test::Call{#function, function, {__VA_ARGS__}})
