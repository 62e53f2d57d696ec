#include "support/Process.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace qk::test {

std::filesystem::path systemFolder()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::filesystem::path programPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

unsigned processId()
{
    return GetCurrentProcessId();
}

void setEnvironment(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
}

struct ChildProcess::Native {
    HANDLE process = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

ChildProcess::ChildProcess(const Role& role, const Arguments& arguments, const std::filesystem::path& program)
    : native_{std::make_unique<Native>()}
{
    std::string commandLine = '"' + program.string() + "\" --role " + role.name;
    for (const std::string& argument : arguments)
        commandLine += " \"" + argument + '"';

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    CreatePipe(&startup.hStdInput, &native_->input, &inheritable, 0);
    CreatePipe(&native_->output, &startup.hStdOutput, &inheritable, 0);
    SetHandleInformation(native_->input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(native_->output, HANDLE_FLAG_INHERIT, 0);

    PROCESS_INFORMATION started{};
    const BOOL running = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &started);
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    if (!running)
        throw std::runtime_error{"cannot start " + program.string()};
    CloseHandle(started.hThread);
    native_->process = started.hProcess;
}

ChildProcess::~ChildProcess()
{
    kill();
    CloseHandle(native_->input);
    CloseHandle(native_->output);
    CloseHandle(native_->process);
}

void ChildProcess::tell(const std::string& line)
{
    const std::string text = line + '\n';
    DWORD written = 0;
    WriteFile(native_->input, text.data(), text.size(), &written, nullptr);
}

std::string ChildProcess::hear()
{
    std::string line;
    char next = 0;
    for (DWORD count = 0; ReadFile(native_->output, &next, 1, &count, nullptr) && next != '\n';) {
        if (count == 1 && next != '\r')
            line += next;
    }
    return line;
}

int ChildProcess::wait()
{
    DWORD code = 0;
    WaitForSingleObject(native_->process, INFINITE);
    return GetExitCodeProcess(native_->process, &code) ? static_cast<int>(code) : -1;
}

void ChildProcess::kill()
{
    TerminateProcess(native_->process, 1);
    wait();
}

}  // namespace qk::test
