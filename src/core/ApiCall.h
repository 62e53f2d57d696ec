// The frame of the exported API functions: their trace lines, and no exception leaves.
#pragma once

#include "base/Failure.h"
#include "log/mnlog.h"

#include <qk/qk.h>

namespace qk {

/// A value that trace lines show by its name.
struct NamedValue {
    DWORD value;
    const char* name;
};

constexpr NamedValue kKeySpecs[] = {{AT_KEYEXCHANGE, "AT_KEYEXCHANGE"}, {AT_SIGNATURE, "AT_SIGNATURE"}};
constexpr NamedValue kDirections[] = {{ENCRYPT_MODE, "ENCRYPT_MODE"}, {DECRYPT_MODE, "DECRYPT_MODE"}};

/// A caller's data for a line that is written before its length is checked. A length that is about to be
/// refused says nothing about the buffer, so then nothing is read.
inline Hex hexUpTo(std::size_t largest, const void* data, DWORD length) noexcept
{
    return {data, length <= largest ? length : 0};
}

/// For a line whose data is plaintext in one direction and ciphertext in the other.
inline TraceArg maskedIf(bool isSecret, Hex data) noexcept
{
    return isSecret ? TraceArg{Masked{}} : TraceArg{data};
}

/// What a trace line shows of a caller's PIN, password or key: the mask, or that there is none.
inline TraceArg maskedOrNull(const void* secret) noexcept
{
    return secret ? TraceArg{Masked{}} : TraceArg{Text{nullptr, 0}};
}

inline bool isNullOrEmpty(const char* text) noexcept
{
    return !text || *text == '\0';
}

/// An export traces its arguments and returns at once when they are bad. Then it runs its steps, traces its
/// outputs and finishes with the result line.
class ApiCall : public Tracer {
public:
    explicit ApiCall(const char* function = __builtin_FUNCTION(),
                     const char* file = __builtin_FILE()) noexcept
        : Tracer{function, file}
    {}

    void traceHandle(HANDLE hCard, int line = __builtin_LINE()) const noexcept
    {
        trace({"hCard = 0x%08x", line}, hCard);
    }

    /// Traces the name of the value for the format's "%s", and says whether the value has one.
    bool traceChoice(TraceFormat format, DWORD value, std::span<const NamedValue> choices) const noexcept
    {
        for (const NamedValue& choice : choices) {
            if (choice.value == value) {
                trace(format, choice.name);
                return true;
            }
        }
        return false;
    }

    bool traceKeySpec(DWORD keySpec, int line = __builtin_LINE()) const noexcept
    {
        return traceChoice({"dwKeySpec = %s", line}, keySpec, kKeySpecs);
    }

    bool traceDirection(DWORD direction, int line = __builtin_LINE()) const noexcept
    {
        return traceChoice({"dwMode = %s", line}, direction, kDirections);
    }

    void run(auto&& steps) noexcept { result_ = resultOf(steps); }

    DWORD result() const noexcept { return result_; }
    bool succeeded() const noexcept { return result_ == ERROR_SUCCESS; }

    /// From inside the steps: fails like an early argument check, without the closing lines.
    [[noreturn]] void leave(DWORD code)
    {
        hasLeft_ = true;
        fail(code);
    }

    bool hasLeft() const noexcept { return hasLeft_; }

    /// Writes the result line, of which a few functions have their own form, and returns the result.
    DWORD finish(const char* format = kResultLine, int line = __builtin_LINE()) const noexcept
    {
        if (!hasLeft_)
            traceNumber({format, line}, result_);
        return result_;
    }

    /// Runs and finishes, for a function that traces no outputs.
    DWORD complete(auto&& steps, int line = __builtin_LINE()) noexcept
    {
        run(steps);
        return finish(kResultLine, line);
    }

    static constexpr const char* kResultLine = "dwRet = %d , 0x%08x \n";
    static constexpr const char* kResultLineWithCr = "dwRet = %d , 0x%08x \r\n";

private:
    DWORD result_ = ERROR_SUCCESS;
    bool hasLeft_ = false;
};

}  // namespace qk
