#include "support/Process.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace qk::test {
namespace {

std::map<std::string, const Role*>& roles()
{
    static std::map<std::string, const Role*> byName;
    return byName;
}

}  // namespace

Role::Role(const char* roleName, int (*roleBody)(const Arguments&)) : name{roleName}, body{roleBody}
{
    roles()[name] = this;
}

int playRole(const std::string& name, const Arguments& arguments)
{
    return roles().at(name)->body(arguments);
}

void tellParent(const std::string& line)
{
    std::cout << line << std::endl;
}

std::string hearParent()
{
    std::string line;
    std::getline(std::cin, line);
    return line;
}

std::filesystem::path testFolder()
{
    return std::getenv("QK_TEST_DIR");
}

}  // namespace qk::test
