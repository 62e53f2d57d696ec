// Inside the library a failed step throws its result code; the frame of each export turns it back into one.
#pragma once

#include <qk/results.h>

#include <new>
#include <stdexcept>

namespace qk {

struct Failure {
    DWORD code;
};

/// A refused argument, which a card command traces differently from a failed step.
struct InvalidArgument : Failure {
    InvalidArgument() noexcept : Failure{ERROR_INVALID_PARAMETER} {}
};

[[noreturn]] inline void fail(DWORD code)
{
    throw Failure{code};
}

/// Passes the failure of a step up unchanged.
inline void check(DWORD result)
{
    if (result != ERROR_SUCCESS)
        fail(result);
}

/// Like check, for a step of which one failure is as good as success.
inline void checkAccepting(DWORD accepted, DWORD result)
{
    if (result != accepted)
        check(result);
}

inline void require(bool condition, DWORD codeOtherwise)
{
    if (!condition)
        fail(codeOtherwise);
}

inline void requireArgument(bool isValid)
{
    if (!isValid)
        throw InvalidArgument{};
}

/// Runs steps and returns their result code; nothing is thrown.
DWORD resultOf(auto&& steps) noexcept
{
    try {
        steps();
        return ERROR_SUCCESS;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return QK_ERR_GENERAL;
    }
}

}  // namespace qk
