#include "platform/LogonProtection.h"
#include "support/Bytes.h"
#include "support/Process.h"

#include <gmock/gmock.h>

#ifndef _WIN32
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qk::test {
namespace {

using Block = std::span<BYTE, 192>;

const std::string kPayload = toHex(join({pattern(128, 1), Bytes(64)}));
const std::string kRefused = "refused " + toHex(Bytes(192));

/// Applies the protection or its reverse to a block in hexadecimal.
std::string applied(bool (&function)(Block) noexcept, const std::string& text)
{
    Bytes block = fromHex(text);
    const bool done = function(Block{block});
    return (done ? "" : "refused ") + toHex(block);
}

/// Moves this process to "another logon" or bars its keyrings, as a "container" does.
bool enter([[maybe_unused]] const std::string& place)
{
#ifndef _WIN32
    if (place == "another logon")
        return syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0;
    if (place == "container") {
        sock_filter rules[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_keyctl, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog filter{std::size(rules), rules};
        return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }
#endif
    return true;
}

int visit(const Arguments& arguments)
{
    if (enter(arguments.at(0)))
        tellParent(
            applied(arguments.at(1) == "protect" ? platform::protectForLogon : platform::unprotectForLogon,
                    arguments.at(2)));
    return 0;
}
const Role kVisitor{"visitor", visit};

/// Empty when this machine has no such place.
std::string appliedIn(const std::string& place, const std::string& function, const std::string& text)
{
    return ChildProcess{kVisitor, {place, function, text}}.hear();
}

TEST(LogonProtection, AnotherProcessOfTheLogonGetsThePayloadBackAndZerosBehindIt)
{
    const std::string sealed = applied(platform::protectForLogon, toHex(pattern(192, 1)));
    EXPECT_EQ(appliedIn("this logon", "unprotect", sealed), kPayload);
}

TEST(LogonProtection, HidesThePayloadAndRefusesAChangedBlock)
{
    if (kOnWindows)
        GTEST_SKIP() << "Wine's protection changes nothing";
    const std::string sealed = applied(platform::protectForLogon, kPayload);
    EXPECT_THAT(sealed, testing::Not(testing::HasSubstr(kPayload.substr(0, 16))));
    EXPECT_NE(sealed, applied(platform::protectForLogon, kPayload));

    for (const std::size_t offset : {0, 127, 128, 155}) {
        Bytes changed = fromHex(sealed);
        changed[offset] ^= 1;
        EXPECT_EQ(applied(platform::unprotectForLogon, toHex(changed)), kRefused) << offset;
    }
}

TEST(LogonProtection, AnotherLogonIsRefused)
{
    if (kOnWindows)
        GTEST_SKIP() << "Wine has one logon";
    const std::string answer =
        appliedIn("another logon", "unprotect", applied(platform::protectForLogon, kPayload));
    if (answer.empty())
        GTEST_SKIP() << "the keyrings are barred here";
    EXPECT_EQ(answer, kRefused);
}

TEST(LogonProtection, WorksAcrossProcessesWithoutKeyrings)
{
    if (kOnWindows)
        GTEST_SKIP() << "only Linux has keyrings";
    const std::string sealed = appliedIn("container", "protect", kPayload);
    if (sealed.empty())
        GTEST_SKIP() << "system calls cannot be filtered here";
    EXPECT_NE(sealed, kPayload);
    EXPECT_EQ(appliedIn("container", "unprotect", sealed), kPayload);
}

}  // namespace
}  // namespace qk::test
