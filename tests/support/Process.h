// This test program's world, and other processes in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qk::test {

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

/// ".dll" or ".so".
constexpr const char* kLibrarySuffix = kOnWindows ? ".dll" : ".so";

/// The folder that tests/sandbox made for this run.
std::filesystem::path testFolder();

/// Where the library looks for system files; it belongs to this run too.
std::filesystem::path systemFolder();

std::filesystem::path programPath();
unsigned processId();

/// Sets a variable for this process, the libraries in it and the children that it starts from now on.
void setEnvironment(const char* name, const std::string& value);

using Arguments = std::vector<std::string>;

/// What a child process does in place of running tests. Define it at namespace scope:
///     const Role kHolder{"holder", [](const Arguments&) { ...; return 0; }};
struct Role {
    Role(const char* roleName, int (*roleBody)(const Arguments&));

    const char* name;
    int (*body)(const Arguments&);
};

/// What main does in a child.
int playRole(const std::string& name, const Arguments& arguments);

/// In a child: a line to its parent, and the next line from it.
void tellParent(const std::string& line);
std::string hearParent();

/// This same program, or a copy of it, in a role. It is killed with this object.
class ChildProcess {
public:
    explicit ChildProcess(const Role& role, const Arguments& arguments = {},
                          const std::filesystem::path& program = programPath());
    ~ChildProcess();

    void tell(const std::string& line);

    /// Waits for the child's next line; empty when it has ended.
    std::string hear();

    /// Waits for the child to end and returns its exit code, which is not 0 after a crash.
    int wait();

    /// Ends the child at once, with no chance to clean up.
    void kill();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace qk::test
