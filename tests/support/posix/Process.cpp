#include "support/Process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qk::test {

std::filesystem::path systemFolder()
{
    return testFolder() / "system";
}

std::filesystem::path programPath()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

unsigned processId()
{
    return static_cast<unsigned>(getpid());
}

void setEnvironment(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

struct ChildProcess::Native {
    pid_t pid = 0;
    int channel = -1;
};

ChildProcess::ChildProcess(const Role& role, const Arguments& arguments, const std::filesystem::path& program)
    : native_{std::make_unique<Native>()}
{
    Arguments words{program.string(), "--role", role.name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error{"no channel to a child process"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int error = posix_spawn(&native_->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    native_->channel = ends[0];
    if (error != 0)
        throw std::runtime_error{"cannot start " + program.string()};
}

ChildProcess::~ChildProcess()
{
    kill();
    close(native_->channel);
}

void ChildProcess::tell(const std::string& line)
{
    const std::string text = line + '\n';
    send(native_->channel, text.data(), text.size(), MSG_NOSIGNAL);
}

std::string ChildProcess::hear()
{
    std::string line;
    for (char next = 0; read(native_->channel, &next, 1) == 1 && next != '\n';)
        line += next;
    return line;
}

int ChildProcess::wait()
{
    int status = 0;
    if (native_->pid == 0 || waitpid(native_->pid, &status, 0) < 0)
        return -1;
    native_->pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::kill()
{
    if (native_->pid != 0)
        ::kill(native_->pid, SIGKILL);
    wait();
}

}  // namespace qk::test
