// The security of named objects on Windows, and objects that someone else made first.
#include "Objects.h"

#include <gtest/gtest.h>

#ifndef _WIN32

TEST(WindowsObjects, All)
{
    GTEST_SKIP() << "Linux has no access lists and integrity labels";
}

#else

#include "platform/win32/Handles.h"
#include "support/win32/Sections.h"

namespace qk::test {
namespace {

using platform::Handle;

/// The access list of an object, and its label.
struct Security {
    explicit Security(const Handle& object)
    {
        DWORD size = 0;
        BOOL flag = FALSE;
        EXPECT_TRUE(GetKernelObjectSecurity(object.get(),
                                            DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                            descriptor, sizeof descriptor, &size));
        GetSecurityDescriptorDacl(descriptor, &flag, &accessList, &flag);
        GetSecurityDescriptorSacl(descriptor, &flag, &label, &flag);
    }

    DWORD descriptor[256] = {};
    ACL* accessList = nullptr;
    ACL* label = nullptr;
};

/// The list's one entry; entries of a label have the same layout.
ACCESS_ALLOWED_ACE* onlyEntryOf(ACL* list)
{
    void* entry = nullptr;
    return list && list->AceCount == 1 && GetAce(list, 0, &entry) ? static_cast<ACCESS_ALLOWED_ACE*>(entry)
                                                                  : nullptr;
}

TEST(WindowsObjects, AnOpenMutexAdmitsEveryone)
{
    const NamedMutex mutex = mutexNamed(ownName("open"));
    EXPECT_EQ(Security{Handle{OpenMutexA(READ_CONTROL, FALSE, ownName("open").c_str())}}.accessList, nullptr);
}

TEST(WindowsObjects, AnOpenMutexHasTheLowIntegrityLabelWhereTheSystemHasLevels)
{
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine's SetSecurityInfo reports success and stores no label";
    const NamedMutex mutex = mutexNamed(ownName("low"));
    const Security security{Handle{OpenMutexA(READ_CONTROL, FALSE, ownName("low").c_str())}};
    ACCESS_ALLOWED_ACE* label = onlyEntryOf(security.label);
    ASSERT_EQ(label != nullptr, ThisProcess{}.level.has_value());
    if (label) {
        EXPECT_EQ(label->Mask, DWORD{SYSTEM_MANDATORY_LABEL_NO_WRITE_UP});
        EXPECT_TRUE(IsWellKnownSid(&label->SidStart, WinLowLabelSid));
    }
}

TEST(WindowsObjects, APrivateSectionAdmitsTheCurrentUserAlone)
{
    const std::string name = ownName("private");
    const SharedSection section = SharedSection::create(name, SharedSection::Security::currentUser);
    const Security security{Handle{OpenFileMappingA(READ_CONTROL, FALSE, name.c_str())}};
    ACCESS_ALLOWED_ACE* entry = onlyEntryOf(security.accessList);
    ASSERT_TRUE(entry);

    BYTE sid[SECURITY_MAX_SID_SIZE];
    char user[MAX_PATH];
    char domain[MAX_PATH];
    DWORD sizes[] = {sizeof sid, sizeof user, sizeof domain};
    SID_NAME_USE use;
    ASSERT_TRUE(GetUserNameA(user, &sizes[1]) &&
                LookupAccountNameA(nullptr, user, sid, &sizes[0], domain, &sizes[2], &use));
    EXPECT_TRUE(EqualSid(&entry->SidStart, sid));
}

TEST(WindowsObjects, ASectionThatTheLibraryMakesIsTheUsersAndLabelledAtItsLevel)
{
    ThisProcess self;
    for (const auto security : {SharedSection::Security::standard, SharedSection::Security::currentUser}) {
        const std::string name = ownName("labelled " + std::to_string(static_cast<int>(security)));
        SCOPED_TRACE(name);
        const SharedSection section = SharedSection::create(name, security);
        ASSERT_TRUE(section);
        const OwnerAndLabel reported{Handle{OpenFileMappingA(READ_CONTROL, FALSE, name.c_str())}.get()};
        ASSERT_TRUE(reported.owner);
        EXPECT_TRUE(EqualSid(reported.owner, self.sid()));

        ASSERT_EQ(reported.label != nullptr, self.level.has_value());
        if (reported.label) {
            EXPECT_EQ(reported.label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
            EXPECT_EQ(reported.label->Mask,
                      DWORD{SYSTEM_MANDATORY_LABEL_NO_READ_UP | SYSTEM_MANDATORY_LABEL_NO_WRITE_UP});
            EXPECT_EQ(levelOf(&reported.label->SidStart), *self.level);
        }
    }
}

/// The integrity level of a token; none where the system has no levels.
std::optional<DWORD> levelOfToken(HANDLE token)
{
    struct {
        TOKEN_MANDATORY_LABEL header;
        BYTE room[SECURITY_MAX_SID_SIZE];
    } integrity{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenIntegrityLevel, &integrity, sizeof integrity, &size))
        return std::nullopt;
    return levelOf(integrity.header.Label.Sid);
}

/// Lets the calling thread act, while this lives, with a copy of the process's token lowered to low
/// integrity.
class ActingAtLowIntegrity {
public:
    ActingAtLowIntegrity()
    {
        HANDLE opened = nullptr;
        HANDLE copy = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &opened))
            return;
        const Handle process{opened};
        if (!DuplicateTokenEx(process.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                              TokenImpersonation, &copy))
            return;
        Handle lowered{copy};

        PSID low = nullptr;
        if (!ConvertStringSidToSidA("S-1-16-4096", &low))
            return;
        const platform::LocalMemory<void> lowSid{low};
        TOKEN_MANDATORY_LABEL label{{low, SE_GROUP_INTEGRITY}};
        // Wine reports success and keeps the level as it was.
        if (SetTokenInformation(lowered.get(), TokenIntegrityLevel, &label,
                                sizeof label + GetLengthSid(low)) &&
            levelOfToken(lowered.get()) == DWORD{SECURITY_MANDATORY_LOW_RID} &&
            levelOfToken(process.get()) != DWORD{SECURITY_MANDATORY_LOW_RID} &&
            SetThreadToken(nullptr, lowered.get()))
            token_ = std::move(lowered);
    }
    ~ActingAtLowIntegrity()
    {
        if (token_)
            RevertToSelf();
    }
    ActingAtLowIntegrity(const ActingAtLowIntegrity&) = delete;
    ActingAtLowIntegrity& operator=(const ActingAtLowIntegrity&) = delete;

    explicit operator bool() const { return bool{token_}; }

private:
    Handle token_;
};

TEST(WindowsObjects, AThreadThatActsForAnotherTokenLabelsItsSectionsWithThatTokensLevel)
{
    for (const auto security : {SharedSection::Security::standard, SharedSection::Security::currentUser}) {
        const std::string name = ownName("acting " + std::to_string(static_cast<int>(security)));
        SCOPED_TRACE(name);
        std::optional<SharedSection> section;
        {
            const ActingAtLowIntegrity acting;
            if (!acting)
                GTEST_SKIP() << "this system cannot lower a thread's integrity level below its process's";
            section = SharedSection::create(name, security);
        }
        ASSERT_TRUE(*section);
        const OwnerAndLabel reported{Handle{OpenFileMappingA(READ_CONTROL, FALSE, name.c_str())}.get()};
        ASSERT_TRUE(reported.label);
        EXPECT_EQ(levelOf(&reported.label->SidStart), DWORD{SECURITY_MANDATORY_LOW_RID});
    }
}

TEST(WindowsObjects, ASectionOfAnotherOwnerOrOfALowerLabelIsNotOurs)
{
    ThisProcess self;
    const struct {
        const char* maker;
        const char* descriptor;
        bool (*isAsMade)(const OwnerAndLabel&, ThisProcess&);
    } makers[] = {
        {"a process of low integrity", "S:(ML;;NW;;;LW)",
         [](const OwnerAndLabel& made, ThisProcess& process) {
             return made.label && levelOf(&made.label->SidStart) == DWORD{SECURITY_MANDATORY_LOW_RID} &&
                    process.level > DWORD{SECURITY_MANDATORY_LOW_RID};
         }},
        {"the administrators", "O:BA",
         [](const OwnerAndLabel& made, ThisProcess& process) {
             return made.owner && !EqualSid(made.owner, process.sid());
         }},
    };
    int shown = 0;
    for (const auto& [maker, descriptor, isAsMade] : makers) {
        SCOPED_TRACE(maker);
        const std::string name = ownName(maker);
        const OwnHandle first = sectionMadeFirst(name, SharedSection::kSize, descriptor);
        if (!first || !isAsMade(OwnerAndLabel{first.get()}, self))
            continue;
        ++shown;
        EXPECT_EQ(SharedSection::open(name).failure(), SharedSection::Failure::notOurs);
        SharedSection found = sectionNamed(name);
        EXPECT_EQ(found.failure(), SharedSection::Failure::notOurs);
        EXPECT_TRUE(found.map(SharedSection::Access::write).empty());
    }
    if (shown == 0)
        GTEST_SKIP() << "this system made no section with another owner or a lower label";
}

TEST(WindowsObjects, WhatSomeoneElseMadeFirstFailsWithoutHarm)
{
    const auto makeSection = [](const std::string& name, SECURITY_ATTRIBUTES* attributes) {
        return Handle{
            CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, 4096, name.c_str())};
    };

    const Handle small = makeSection(ownName("small"), nullptr);
    SharedSection section = sectionNamed(ownName("small"));
    EXPECT_TRUE(section.existed());
    EXPECT_TRUE(section.map(SharedSection::Access::write).empty());
    EXPECT_NE(section.systemError(), 0U);
    EXPECT_FALSE(mutexNamed(ownName("small")).lock()) << "the name is not a mutex's";

    ACL nobody;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    InitializeAcl(&nobody, sizeof nobody, ACL_REVISION);
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &nobody, FALSE);
    const Handle closed = makeSection(ownName("closed"), &attributes);
    EXPECT_EQ(SharedSection::open(ownName("closed")).failure(), SharedSection::Failure::accessDenied);
    EXPECT_EQ(sectionNamed(ownName("closed")).failure(), SharedSection::Failure::accessDenied);
}

}  // namespace
}  // namespace qk::test

#endif
