// What every export does with its arguments and its failures.
#pragma once

#include "sim/Simulator.h"
#include "sim/card/Bytes.h"

#include <string>
#include <utility>

namespace qk::sim {

/// Runs an export's work, unless one of the pointers is null, and turns whatever it throws into a result.
DWORD guarded(std::initializer_list<const void*> needed, auto work) noexcept
{
    if (std::ranges::count(needed, nullptr) > 0)
        return ERROR_INVALID_PARAMETER;
    try {
        work();
        return ERROR_SUCCESS;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (...) {
        return kErrSystem;
    }
}

/// The length is the buffer's size on entry and that of the bytes on return. A null buffer only asks for it.
inline void copyOut(View bytes, void* buffer, DWORD* length)
{
    const DWORD capacity = std::exchange(*length, static_cast<DWORD>(bytes.size()));
    if (!buffer)
        return;
    if (capacity < bytes.size())
        throw Failure{ERROR_NOT_ENOUGH_MEMORY};
    std::ranges::copy(bytes, static_cast<BYTE*>(buffer));
}

inline View withTerminator(const std::string& text)
{
    return {reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1};
}

}  // namespace qk::sim
