#include "platform/win32/LogSecurity.h"

#include "platform/win32/Security.h"

#include <sddl.h>

#include <new>
#include <string>

namespace qk::platform {
namespace {

/// The process's user, as text; empty when it is unknown.
std::string processUserSid()
{
    HANDLE opened = nullptr;
    const Handle token{OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened) ? opened : nullptr};
    const std::vector<BYTE> user = token ? tokenInformation(token.get(), TokenUser) : std::vector<BYTE>{};
    char* text = nullptr;
    if (user.empty() ||
        !ConvertSidToStringSidA(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text))
        return {};
    const LocalMemory<char> owned{text};
    return text;
}

}  // namespace

LogSecurity::LogSecurity(const char* text) noexcept
{
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (text &&
        ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &converted, nullptr))
        descriptor_.reset(converted);
    attributes_.lpSecurityDescriptor = descriptor_.get();
}

LogSecurity LogSecurity::forFolder() noexcept
{
    // Authenticated users: list, add a file, traverse, read attributes and synchronise, on the folder alone;
    // a user finds their own log by listing, and the names tell no secret. Its owner (S-1-3-4) gets no more,
    // or they could rewrite this list, and so the folder, at any time.
    return LogSecurity{
        "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1000a3;;;AU)(A;;0x1000a2;;;S-1-3-4)(A;OIIO;FA;;;CO)"};
}

LogSecurity LogSecurity::forFile() noexcept
{
    try {
        const std::string user = processUserSid();
        if (user.empty())
            return LogSecurity{nullptr};
        const std::string text = "O:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)";
        return LogSecurity{text.c_str()};
    } catch (const std::bad_alloc&) {
        return LogSecurity{nullptr};
    }
}

}  // namespace qk::platform
