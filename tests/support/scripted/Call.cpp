#include "support/scripted/Call.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qk::test {

Argument::Argument(const Bytes& input) : Argument{input, input} {}

Argument::Argument(Bytes contentBefore, Bytes contentAfter)
    : isMemory{true}, before{std::move(contentBefore)}, after{std::move(contentAfter)}
{}

Argument gives(const Bytes& content, std::size_t bufferSize)
{
    Bytes after = content;
    after.resize(std::max(bufferSize, content.size()), kUnwritten);
    return {Bytes(after.size(), kUnwritten), after};
}

Argument gives(DWORD value)
{
    return gives(littleEndian(value));
}

Argument untouched(std::size_t size)
{
    return Bytes(size, kUnwritten);
}

Argument holds(DWORD before, DWORD after)
{
    return {littleEndian(before), littleEndian(after)};
}

Argument holds(DWORD value)
{
    return littleEndian(value);
}

Argument nullable(Argument pointer)
{
    pointer.mayBeNull = true;
    return pointer;
}

Bytes littleEndian(DWORD value)
{
    Bytes bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<BYTE>(value >> shift));
    return bytes;
}

DWORD Call::result(HANDLE handle) const
{
    Arguments given = arguments;
    return invoke_(handle, given);
}

DWORD Call::resultWithOutputsChecked(HANDLE handle) const
{
    Arguments given = arguments;
    const DWORD code = invoke_(handle, given);
    for (std::size_t i = 0; i < given.size(); ++i)
        EXPECT_EQ(toHex(given[i].before), toHex(given[i].after)) << "argument " << i + 2 << " of " << name;
    return code;
}

}  // namespace qk::test
