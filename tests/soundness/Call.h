// A valid call of an export, as data from which other calls of it can be derived.
#pragma once

#include "support/Bytes.h"

#include <qk/qk.h>

#include <cstring>
#include <functional>
#include <optional>

namespace qk::test {

/// What a parameter gets. Every buffer, text and record goes into a heap block of exactly its size.
struct Argument {
    /// 0, or a pointer to a zeroed object of the parameter's type. This is what a row's last arguments are
    /// when it leaves them out.
    Argument() = default;

    /// The number, or a pointer to it.
    Argument(std::integral auto value) : number{static_cast<DWORD>(value)} {}

    Argument(Bytes content) : bytes{std::move(content)} {}
    Argument(const char* text) : bytes{bytesOf({text, std::strlen(text) + 1})}, isText{true} {}

    /// A handle or an object, for the time of one call.
    Argument(std::function<void*()> making, std::function<void(void*)> releasing)
        : make{std::move(making)}, release{std::move(releasing)}
    {}

    DWORD number = 0;
    std::optional<Bytes> bytes;
    std::function<void*()> make;
    std::function<void(void*)> release;  ///< gets the pointer that was passed, unless that was null

    std::vector<int> measures;  ///< of a length: its buffers' places, counted from its own
    DWORD unitsPerByte = 1;
    DWORD resultWhenNull = ERROR_INVALID_PARAMETER;
    bool isText = false;
    std::optional<std::size_t> secretFrom;
};

/// A record, by value or by pointer.
Argument record(const auto& value)
{
    const auto* first = reinterpret_cast<const BYTE*>(&value);
    return Bytes(first, first + sizeof value);
}

/// The length of the buffers at those places, or a pointer to it.
Argument lengthFor(std::vector<int> places, DWORD unitsPerByte = 1);

/// A pointer that may be null, or whose absence has a code of its own.
Argument orNull(Argument argument, DWORD result = ERROR_SUCCESS);

/// An output that is as secret as a key, from that offset on.
Argument secret(Argument output, std::size_t offset = 0);

/// One departure from the valid call.
struct Variation {
    enum Kind { none, null, emptyText, length, lostReply } kind = none;
    std::size_t place = 0;  ///< of the parameter; or the number of the exchange
    DWORD newLength = 0;    ///< in bytes; the buffers get that size too
};

struct Outcome {
    DWORD result = 0;
    bool hasLostReply = false;
    std::vector<DWORD> numbers;  ///< by place; for a pointer to a number, what the call left there
    std::vector<Bytes> secretOutputs;
};

class Call {
public:
    template <class Result, class... Parameters>
    Call(const char* exportName, Result(QKAPI* function)(Parameters...), std::vector<Argument> given)
        : name{exportName},
          arguments{std::move(given)},
          pointeeSizes_{pointeeSize<Parameters>()...},
          function_{reinterpret_cast<Function>(function)},
          invoke_{invoke<Result, Parameters...>}
    {
        complete();
    }

    /// For a call that cannot succeed.
    Call& gives(DWORD code);

    /// What has to happen first, each time.
    Call& after(std::function<void()> steps);

    bool isPointer(std::size_t place) const { return pointeeSizes_[place].has_value(); }
    Outcome make(const Variation& variation = {}) const;

    std::string name;
    std::vector<Argument> arguments;
    DWORD result = ERROR_SUCCESS;
    std::function<void()> prepare = [] {};

private:
    using Function = void (*)();

    struct Value {
        DWORD number;
        void* pointer;
    };

    template <class Parameter>
    static std::optional<std::size_t> pointeeSize()
    {
        if constexpr (!std::is_pointer_v<Parameter>)
            return std::nullopt;
        else if constexpr (requires { sizeof(std::remove_pointer_t<Parameter>); })
            return sizeof(std::remove_pointer_t<Parameter>);
        else
            return 0;
    }

    template <class Parameter>
    static Parameter as(const Value& value)
    {
        if constexpr (std::is_integral_v<Parameter>)
            return static_cast<Parameter>(value.number);
        else if constexpr (std::is_pointer_v<Parameter>)
            return static_cast<Parameter>(value.pointer);
        else
            return *static_cast<Parameter*>(value.pointer);
    }

    // The wrappers of libcrypto refuse with null or 0, which counts as ERROR_INVALID_PARAMETER here.
    static DWORD codeOf(DWORD code) { return code; }
    static DWORD codeOf(int number);
    static DWORD codeOf(rsa_st* made);
    static DWORD codeOf(bignum_st* made);
    static DWORD codeOf(X509_sig_st* made);

    template <class Result, class... Parameters>
    static DWORD invoke(Function erased, const Value* values)
    {
        const auto function = reinterpret_cast<Result(QKAPI*)(Parameters...)>(erased);
        return [&]<std::size_t... places>(std::index_sequence<places...>)->DWORD
        {
            if constexpr (std::is_void_v<Result>) {
                function(as<Parameters>(values[places])...);
                return ERROR_SUCCESS;
            } else {
                return codeOf(function(as<Parameters>(values[places])...));
            }
        }
        (std::index_sequence_for<Parameters...>{});
    }

    void complete();

    std::vector<std::optional<std::size_t>> pointeeSizes_;
    Function function_;
    DWORD (*invoke_)(Function, const Value*);
};

}  // namespace qk::test
