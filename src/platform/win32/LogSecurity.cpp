#include "platform/win32/LogSecurity.h"

#include <sddl.h>

#include <new>
#include <string>

namespace qk::platform {
namespace {

/// The user that the calling thread acts for, as text; empty when it is unknown.
std::string currentUserSid() noexcept
{
    HANDLE opened = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &opened) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    const Handle token{opened};

    struct {
        TOKEN_USER header;
        BYTE roomForSid[SECURITY_MAX_SID_SIZE];
    } user;
    DWORD size = 0;
    char* text = nullptr;
    if (!GetTokenInformation(token.get(), TokenUser, &user, sizeof user, &size) ||
        !ConvertSidToStringSidA(user.header.User.Sid, &text))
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
    // Authenticated users: add a file, traverse, read attributes and synchronise, on the folder alone.
    return LogSecurity{"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1000a2;;;AU)(A;OIIO;FA;;;CO)"};
}

LogSecurity LogSecurity::forFile() noexcept
{
    try {
        const std::string user = currentUserSid();
        if (user.empty())
            return LogSecurity{nullptr};
        const std::string text = "O:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)";
        return LogSecurity{text.c_str()};
    } catch (const std::bad_alloc&) {
        return LogSecurity{nullptr};
    }
}

}  // namespace qk::platform
