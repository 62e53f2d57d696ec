#include "support/Process.h"

#include <gmock/gmock.h>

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

int main(int argc, char** argv)
{
    if (!std::getenv("QK_TEST_DIR")) {
        std::cerr << "Tests change files and stores: run this program through tests/sandbox.\n";
        return 2;
    }
    if (argc >= 3 && std::string_view{argv[1]} == "--role")
        return qk::test::roles().at(argv[2])->body({argv + 3, argv + argc});

    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
