// The frame of the card commands: their trace lines, and no exception leaves.
#pragma once

#include "CosAPI/Exchange.h"
#include "base/Failure.h"
#include "log/mnlog.h"

#include <qk/cos.h>

namespace qk {

/// The two forms of the line with which a command reports its result.
enum class ErrorLine { ordinary, severe };

/// The frame of a routine that writes error lines, but no entry and exit lines.
class CosRoutine : public Tracer {
public:
    explicit CosRoutine(HANDLE device, ErrorLine errorLine, const char* function = __builtin_FUNCTION(),
                        const char* file = __builtin_FILE()) noexcept
        : Tracer{function, file}, device_{device}, errorLine_{errorLine}
    {}

    /// Refuses a null device, runs the steps, traces their failure and returns their result.
    DWORD run(auto&& steps, int line = __builtin_LINE()) noexcept
    {
        const DWORD result = resultOf([&] {
            try {
                requireArgument(device_);
                steps();
            } catch (const InvalidArgument& refusal) {
                trace({"return ERROR_INVALID_PARAMETER", line});
                failQuietly(refusal.code);
            }
        });
        if (result != ERROR_SUCCESS && !isQuiet_)
            traceResult(result, line);
        return result;
    }

    HANDLE device() const noexcept { return device_; }

    Reply send(const Apdu& command, std::size_t capacity = Reply::kUsualCapacity) const
    {
        return exchange(device_, command, capacity);
    }

    /// The error line, which some commands write on success too.
    void traceResult(DWORD code, int line = __builtin_LINE()) const noexcept
    {
        if (errorLine_ == ErrorLine::severe)
            traceAt(MNLOG_LEVEL::error, {"return ERROR dwRet = %d , = 0x%X", line}, code, code);
        else
            trace({"return ERROR dwRet = 0x%0X", line}, code);
    }

    /// Fails without the error line: the command has written another, or has none for this case.
    [[noreturn]] void failQuietly(DWORD code)
    {
        isQuiet_ = true;
        fail(code);
    }

    void checkQuietly(DWORD result)
    {
        if (result != ERROR_SUCCESS)
            failQuietly(result);
    }

private:
    HANDLE device_;
    ErrorLine errorLine_;
    bool isQuiet_ = false;
};

/// The frame of a card command.
class CosCommand : public CosRoutine {
public:
    explicit CosCommand(HANDLE device, ErrorLine errorLine = ErrorLine::ordinary,
                        const char* function = __builtin_FUNCTION(),
                        const char* file = __builtin_FILE()) noexcept
        : CosRoutine{device, errorLine, function, file}, entryAndExit_{function}
    {}

private:
    mnlog_FuncTracer entryAndExit_;
};

/// Refuses data whose parts together are longer than the command can carry.
inline void requireDataFits(std::size_t largest, std::initializer_list<DWORD> lengths)
{
    std::uint64_t sum = 0;
    for (const DWORD length : lengths)
        sum += length;
    requireArgument(sum <= largest);
}

}  // namespace qk
