// Who may read and change the log's folder and files on Windows, and what takes their place.
#include "support/Process.h"

#include <gmock/gmock.h>

#ifndef _WIN32

TEST(WindowsLogFiles, All)
{
    GTEST_SKIP() << "Linux has no access lists; its log files have tests of their own";
}

#else

#include "platform/LogFiles.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LogSecurity.h"
#include "support/win32/ReplacedImport.h"

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <sstream>

namespace qk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kOwnerRights = "S-1-3-4";
constexpr const char* kEveryone = "S-1-1-0";

std::string textOf(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "no SID";
    const platform::LocalMemory<char> owned{text};
    return text;
}

std::string currentUser()
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    char user[MAX_PATH];
    char domain[MAX_PATH];
    DWORD sizes[] = {sizeof sid, sizeof user, sizeof domain};
    SID_NAME_USE use;
    const bool known = GetUserNameA(user, &sizes[1]) &&
                       LookupAccountNameA(nullptr, user, sid, &sizes[0], domain, &sizes[2], &use);
    return known ? textOf(sid) : "unknown user";
}

/// "SID mask flags" for an entry that allows, with mask and flags in hexadecimal.
std::string entry(const std::string& sid, DWORD mask, DWORD flags = 0)
{
    std::ostringstream text;
    text << sid << ' ' << std::hex << mask << ' ' << flags;
    return text.str();
}

/// The owner and access list of a file or folder, as far as the system reports them back.
struct Security {
    explicit Security(const fs::path& path)
    {
        PSID ownerSid = nullptr;
        ACL* list = nullptr;
        PSECURITY_DESCRIPTOR answer = nullptr;
        const DWORD result = GetNamedSecurityInfoA(path.string().c_str(), SE_FILE_OBJECT,
                                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                   &ownerSid, nullptr, &list, nullptr, &answer);
        EXPECT_EQ(result, 0U) << path;
        const platform::LocalMemory<void> descriptor{answer};
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        protectedList = descriptor && GetSecurityDescriptorControl(descriptor.get(), &control, &revision) &&
                        (control & SE_DACL_PROTECTED) != 0;
        owner = textOf(ownerSid);
        for (DWORD i = 0; list && i < list->AceCount; ++i) {
            void* found = nullptr;
            GetAce(list, i, &found);
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(found);
            entries.push_back(allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE
                                  ? entry(textOf(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask,
                                          allowed->Header.AceFlags)
                                  : "an entry that does not allow");
        }
    }

    std::string owner;
    bool protectedList = false;
    std::vector<std::string> entries;
};

/// Wine keeps no access list, only the file mode that it derives one from, where Everyone stands for others.
void expectAccessList(const Security& security, const std::vector<std::string>& expected)
{
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        EXPECT_THAT(security.entries, testing::Not(testing::Contains(testing::StartsWith(kEveryone))));
    } else {
        EXPECT_TRUE(security.protectedList);
        EXPECT_THAT(security.entries, testing::UnorderedElementsAreArray(expected));
    }
}

std::string contentOf(const fs::path& file)
{
    std::ostringstream content;
    content << std::ifstream{file, std::ios::binary}.rdbuf();
    return content.str();
}

/// A symbolic link, when this system lets the test make one.
bool linked(const fs::path& link, const fs::path& target, DWORD flags)
{
    // Wine reports success and makes nothing.
    CreateSymbolicLinkA(link.string().c_str(), target.string().c_str(), flags);
    const DWORD attributes = GetFileAttributesA(link.string().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

/// The process's token for a thread to impersonate, at that level, with or without the administrators, and
/// with the access list given for the token itself.
platform::Handle impersonationToken(SECURITY_IMPERSONATION_LEVEL level, bool withAdministrators,
                                    const char* accessList = nullptr)
{
    HANDLE process = nullptr;
    HANDLE restricted = nullptr;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    SID_AND_ATTRIBUTES disabled = {administrators, 0};
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
    EXPECT_TRUE(withAdministrators ||
                (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
                 CreateRestrictedToken(process, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted)));
    const platform::Handle processToken{process};
    const platform::Handle restrictedToken{restricted};

    PSECURITY_DESCRIPTOR converted = nullptr;
    if (accessList)
        ConvertStringSecurityDescriptorToSecurityDescriptorA(accessList, SDDL_REVISION_1, &converted,
                                                             nullptr);
    const platform::LocalMemory<void> descriptor{converted};
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    HANDLE token = nullptr;
    EXPECT_TRUE(DuplicateTokenEx(withAdministrators ? process : restricted, TOKEN_ALL_ACCESS, &attributes,
                                 level, TokenImpersonation, &token));
    return platform::Handle{token};
}

/// What a descriptor of the log grants that token, where the system owns what it guards.
DWORD grantedBy(platform::LogSecurity security, const platform::Handle& token, DWORD wanted)
{
    char* text = nullptr;
    PSECURITY_DESCRIPTOR owned = nullptr;
    const bool converted =
        security.attributes() &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(security.attributes()->lpSecurityDescriptor,
                                                             SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr) &&
        ConvertStringSecurityDescriptorToSecurityDescriptorA(("O:SYG:SY" + std::string{text}).c_str(),
                                                             SDDL_REVISION_1, &owned, nullptr);
    const platform::LocalMemory<char> ownedText{text};
    const platform::LocalMemory<void> descriptor{owned};
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges;
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    EXPECT_TRUE(converted && AccessCheck(descriptor.get(), token.get(), wanted, &mapping, &privileges,
                                         &privilegesSize, &granted, &status));
    return status ? granted : 0;
}

/// The identity of the token that the thread impersonates; 0 when it acts as the process.
LUID threadTokenId()
{
    HANDLE token = nullptr;
    TOKEN_STATISTICS statistics = {};
    DWORD size = 0;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
        GetTokenInformation(token, TokenStatistics, &statistics, sizeof statistics, &size);
    CloseHandle(token);
    return statistics.TokenId;
}

bool operator==(const LUID& one, const LUID& other)
{
    return one.LowPart == other.LowPart && one.HighPart == other.HighPart;
}

bool actsAsTheProcess()
{
    HANDLE token = nullptr;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    const DWORD error = GetLastError();
    CloseHandle(token);
    return !opened && error == ERROR_NO_TOKEN;
}

const std::string kThisProgram = programPath().filename().string();

/// While it lives, the file calls of this program's code: whether the thread acted as the process when it
/// made each, and the name and flags of each file or folder opened.
class WatchedFileCalls {
public:
    WatchedFileCalls() { watching = this; }
    ~WatchedFileCalls() { watching = nullptr; }
    WatchedFileCalls(const WatchedFileCalls&) = delete;
    WatchedFileCalls& operator=(const WatchedFileCalls&) = delete;

    bool isWatching() const { return createFile_.original<void>() && createFolder_.original<void>(); }

    std::vector<bool> asProcess;
    std::vector<std::pair<std::string, DWORD>> opened;

private:
    static inline WatchedFileCalls* watching = nullptr;

    static HANDLE WINAPI openFile(const char* name, DWORD access, DWORD sharing,
                                  SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags, HANDLE model)
    {
        watching->asProcess.push_back(actsAsTheProcess());
        watching->opened.emplace_back(name, flags);
        return watching->createFile_.original<decltype(CreateFileA)>()(name, access, sharing, security,
                                                                       disposition, flags, model);
    }

    static BOOL WINAPI makeFolder(const char* name, SECURITY_ATTRIBUTES* security)
    {
        watching->asProcess.push_back(actsAsTheProcess());
        return watching->createFolder_.original<decltype(CreateDirectoryA)>()(name, security);
    }

    test::ReplacedImport createFile_{kThisProgram.c_str(), "CreateFileA", reinterpret_cast<void*>(&openFile)};
    test::ReplacedImport createFolder_{kThisProgram.c_str(), "CreateDirectoryA",
                                       reinterpret_cast<void*>(&makeFolder)};
};

TEST(WindowsLogFiles, TheDefaultFolderLetsOthersFindTheirFilesAddFilesAndKeepTheirOwn)
{
    const fs::path folder = platform::defaultLogFolder();
    remove_all(folder);
    ASSERT_TRUE(platform::ensureFolder(folder.string()));
    constexpr DWORD kToFiles = OBJECT_INHERIT_ACE;
    constexpr DWORD kToAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    constexpr DWORD kAddFiles = FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    expectAccessList(Security{folder}, {entry(kSystem, FILE_ALL_ACCESS, kToAll),
                                        entry(kAdministrators, FILE_ALL_ACCESS, kToAll),
                                        entry(kAuthenticatedUsers, kAddFiles | FILE_LIST_DIRECTORY),
                                        entry(kOwnerRights, kAddFiles),
                                        entry(kCreatorOwner, FILE_ALL_ACCESS, kToFiles | INHERIT_ONLY_ACE)});

    // Wine keeps no such list, but it checks one.
    const platform::Handle user = impersonationToken(SecurityImpersonation, false);
    const struct {
        DWORD access;
        bool granted;
    } cases[] = {
        {FILE_LIST_DIRECTORY, true},      {FILE_ADD_FILE | FILE_TRAVERSE, true},
        {FILE_ADD_SUBDIRECTORY, false},   {FILE_DELETE_CHILD, false},
        {FILE_WRITE_ATTRIBUTES, false},   {DELETE, false},
        {WRITE_DAC | WRITE_OWNER, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grantedBy(platform::LogSecurity::forFolder(), user, c.access), c.granted ? c.access : 0)
            << std::hex << c.access;
    EXPECT_TRUE(platform::ensureFolder(folder.string())) << "it exists";
    remove_all(folder);
}

TEST(WindowsLogFiles, ALogFileAndTheNoteFileAdmitTheirUserTheSystemAndAdministratorsAlone)
{
    const fs::path log = testFolder() / "private.log";
    const fs::path notes = "c:\\loglog.txt";
    remove(notes);
    ASSERT_TRUE(platform::createLogFile(log.string(), "probe"));
    platform::appendToNoteFile("note");
    for (const fs::path& file : {log, notes}) {
        SCOPED_TRACE(file.string());
        const Security security{file};
        EXPECT_EQ(security.owner, currentUser());
        expectAccessList(security, {entry(currentUser(), FILE_ALL_ACCESS), entry(kSystem, FILE_ALL_ACCESS),
                                    entry(kAdministrators, FILE_ALL_ACCESS)});
    }
    platform::appendToNoteFile("s");
    EXPECT_EQ(contentOf(notes), "notes");
    remove(notes);
}

TEST(WindowsLogFiles, AThreadThatImpersonatesMakesAndWritesTheLogAsTheProcess)
{
    WatchedFileCalls calls;
    ASSERT_TRUE(calls.isWatching());

    const struct {
        const char* name;
        SECURITY_IMPERSONATION_LEVEL level;
        bool withAdministrators;
    } cases[] = {
        {"itself", SecurityImpersonation, true},
        {"for identification, without administrators", SecurityIdentification, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = testFolder() / c.name;
        const fs::path log = folder / "impersonated.log";
        const platform::Handle token = impersonationToken(c.level, c.withAdministrators);
        ASSERT_TRUE(SetThreadToken(nullptr, token.get()));
        const LUID impersonated = threadTokenId();
        calls.asProcess.clear();

        EXPECT_TRUE(platform::ensureFolder(folder.string()));
        EXPECT_TRUE(platform::createLogFile(log.string(), "probe"));
        EXPECT_TRUE(platform::appendToLogFile(log.string(), "line", kNoLimit));
        EXPECT_TRUE(threadTokenId() == impersonated) << "the thread impersonates again";
        RevertToSelf();

        EXPECT_THAT(calls.asProcess, testing::Contains(true));
        EXPECT_THAT(calls.asProcess, testing::Each(true));
        EXPECT_EQ(contentOf(log), "line");
        EXPECT_EQ(Security{log}.owner, currentUser());
    }
}

TEST(WindowsLogFiles, NoServerThatAPathOfTheLogLeadsToMayActAsTheProcess)
{
    // The maker of a folder may turn it into a junction to \RPC Control, with a link there to their pipe.
    const fs::path folder = testFolder() / "opened";
    const fs::path log = folder / "opened.log";
    const fs::path notes = "c:\\loglog.txt";
    WatchedFileCalls calls;
    ASSERT_TRUE(calls.isWatching());
    ASSERT_TRUE(platform::ensureFolder(folder.string()));
    ASSERT_TRUE(platform::createLogFile(log.string(), "probe"));
    ASSERT_TRUE(platform::appendToLogFile(log.string(), "line", kNoLimit));
    platform::appendToNoteFile("note");
    remove(notes);

    std::vector<std::string> names;
    for (const auto& [name, flags] : calls.opened) {
        SCOPED_TRACE(name);
        names.push_back(name);
        EXPECT_TRUE(flags & SECURITY_SQOS_PRESENT) << "the system's default lets a server act as the process";
        EXPECT_THAT(flags & SECURITY_DELEGATION,
                    testing::AnyOf(DWORD{SECURITY_ANONYMOUS}, DWORD{SECURITY_IDENTIFICATION}));
    }
    EXPECT_THAT(names, testing::IsSupersetOf({folder.string(), log.string(), notes.string()}));
}

TEST(WindowsLogFiles, AThreadThatCannotTakeItsImpersonationAlongWritesNothing)
{
    const fs::path made = testFolder() / "before.log";
    const fs::path unmade = testFolder() / "unmade.log";
    ASSERT_TRUE(platform::createLogFile(made.string(), "probe"));
    const platform::Handle token = impersonationToken(SecurityImpersonation, true, "D:");
    ASSERT_TRUE(SetThreadToken(nullptr, token.get()));

    EXPECT_FALSE(platform::appendToLogFile(made.string(), "line", kNoLimit));
    EXPECT_FALSE(platform::createLogFile(unmade.string(), "probe"));
    EXPECT_FALSE(platform::ensureFolder((testFolder() / "unmade").string()));
    EXPECT_FALSE(actsAsTheProcess()) << "it still impersonates";
    RevertToSelf();
    EXPECT_EQ(contentOf(made), "");
    EXPECT_FALSE(exists(unmade));
    EXPECT_FALSE(exists(testFolder() / "unmade"));
}

/// The system's answer where a log file lies, replaced with one of the test's choice.
struct ReplacedFinalPath {
    static inline std::string (*answer)(const std::string& path) = nullptr;
    static inline const test::ReplacedImport* replaced = nullptr;

    static DWORD WINAPI finalPath(HANDLE file, char* path, DWORD size, DWORD flags)
    {
        const DWORD length =
            replaced->original<decltype(GetFinalPathNameByHandleA)>()(file, path, size, flags);
        const std::string given = length && length < size ? std::string(path, length) : "";
        if (!given.ends_with(".log"))
            return length;
        const std::string answered = answer(given);
        if (answered.empty() || answered.size() >= size)
            return answered.empty() ? 0 : answered.size() + 1;
        answered.copy(path, answered.size());
        path[answered.size()] = '\0';
        return answered.size();
    }
};

/// Impersonates, cannot impersonate again after the line, and says so if it goes on.
const Role kStranded{"stranded", [](const Arguments& arguments) {
                         constexpr auto refuse = [](HANDLE, HANDLE) WINAPI -> BOOL {
                             SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                             return FALSE;
                         };
                         if (!ImpersonateSelf(SecurityImpersonation))
                             return 1;
                         const test::ReplacedImport refused{kThisProgram.c_str(), "SetThreadToken",
                                                            reinterpret_cast<void*>(+refuse)};
                         platform::appendToLogFile(arguments.at(0), "line", kNoLimit);
                         tellParent(actsAsTheProcess() ? "went on as the process" : "went on");
                         return 0;
                     }};

TEST(WindowsLogFiles, AThreadThatCannotImpersonateAgainEndsTheProcess)
{
    const fs::path log = testFolder() / "stranded.log";
    ChildProcess child{kStranded, {log.string()}};
    EXPECT_EQ(child.hear(), "");
    EXPECT_EQ(child.wait(), ERROR_CANNOT_IMPERSONATE);
    EXPECT_EQ(contentOf(log), "line");
}

TEST(WindowsLogFiles, ALogFileThatLandedElsewhereIsDeletedThroughItsHandle)
{
    const test::ReplacedImport replaced{kThisProgram.c_str(), "GetFinalPathNameByHandleA",
                                        reinterpret_cast<void*>(&ReplacedFinalPath::finalPath)};
    ASSERT_TRUE(replaced.original<void>());
    ReplacedFinalPath::replaced = &replaced;
    const struct {
        const char* name;
        std::string (*answer)(const std::string& path);
    } cases[] = {
        {"another name",
         [](const std::string& path) { return path.substr(0, path.rfind('\\') + 1) + "a.dll"; }},
        {"another folder",
         [](const std::string& path) {
             return path.substr(0, path.rfind('\\')) + "\\below" + path.substr(path.rfind('\\'));
         }},
        {"no answer", [](const std::string&) { return std::string{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplacedFinalPath::answer = c.answer;
        const fs::path log = testFolder() / (std::string{c.name} + ".log");
        EXPECT_FALSE(platform::createLogFile(log.string(), "probe"));
        EXPECT_FALSE(exists(log));
        EXPECT_FALSE(platform::appendToLogFile(log.string(), "line", kNoLimit));
        EXPECT_FALSE(exists(log));
    }
}

TEST(WindowsLogFiles, AFolderReachedByAnotherNameStillTakesLogs)
{
    // Wine names its drive Z: for the root of the file system, which the folder lies below.
    using UnixName = char* CDECL(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(testFolder().wstring().c_str()) : nullptr;
    if (!name)
        GTEST_SKIP() << "only Wine gives the test folder a second name without rights";
    std::string folder = "Z:" + std::string{name};
    HeapFree(GetProcessHeap(), 0, name);
    std::ranges::replace(folder, '/', '\\');

    const std::string log = folder + "\\by another name.log";
    ASSERT_TRUE(platform::ensureFolder(folder));
    EXPECT_TRUE(platform::createLogFile(log, "probe"));
    EXPECT_TRUE(platform::appendToLogFile(log, "line", kNoLimit));
    EXPECT_EQ(contentOf(testFolder() / "by another name.log"), "line");
}

TEST(WindowsLogFiles, AreWrittenOnlyWhileTheyAreTheFileThatWasMade)
{
    const fs::path planted = testFolder() / "planted.log";
    std::ofstream{planted} << "precious";
    EXPECT_FALSE(platform::createLogFile(planted.string(), "probe")) << "a file that exists stays";
    EXPECT_FALSE(platform::appendToLogFile(planted.string(), "text", kNoLimit)) << "nor is it written";
    EXPECT_EQ(contentOf(planted), "precious");

    const fs::path made = testFolder() / "made.log";
    ASSERT_TRUE(platform::createLogFile(made.string(), "probe"));
    EXPECT_TRUE(platform::appendToLogFile(made.string(), "a", kNoLimit));
    EXPECT_TRUE(platform::appendToLogFile(made.string(), "bc", 0)) << "a full file starts again";
    EXPECT_EQ(contentOf(made), "bc");

    // Moved, not removed, so that the other file cannot get its number.
    const fs::path moved = testFolder() / "moved.log";
    rename(made, moved);
    std::ofstream{made} << "other";
    EXPECT_FALSE(platform::appendToLogFile(made.string(), "text", kNoLimit));
    EXPECT_FALSE(platform::appendToLogFile(made.string(), "text", 0));
    EXPECT_EQ(contentOf(made), "other");
    remove(made);
    EXPECT_FALSE(platform::appendToLogFile(made.string(), "text", kNoLimit));
    EXPECT_FALSE(exists(made)) << "once made and gone, it is not made again";
}

TEST(WindowsLogFiles, AReparsePointIsNeitherALogFolderNorFollowed)
{
    const fs::path target = testFolder() / "target";
    const fs::path folderLink = testFolder() / "folder link";
    create_directory(target);
    if (!linked(folderLink, target, SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "this system makes no symbolic link for the test";
    EXPECT_FALSE(platform::ensureFolder(folderLink.string()));
    EXPECT_FALSE(platform::ensureFolder(folderLink.string() + '\\'));

    const fs::path victim = target / "victim";
    const fs::path made = testFolder() / "made-then-linked.log";
    std::ofstream{victim} << "precious";
    ASSERT_TRUE(platform::createLogFile(made.string(), "probe"));
    remove(made);
    const fs::path notes = "c:\\loglog.txt";
    remove(notes);
    ASSERT_TRUE(linked(made, victim, 0) && linked(notes, victim, 0));
    EXPECT_FALSE(platform::appendToLogFile(made.string(), "text", 0));
    platform::appendToNoteFile("text");
    EXPECT_EQ(contentOf(victim), "precious");
    remove(notes);
}

}  // namespace
}  // namespace qk::test

#endif
