#include "support/Process.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (!std::getenv("QK_TEST_DIR")) {
        std::cerr << "Tests change files and stores: run this program through tests/sandbox.\n";
        return 2;
    }
    if (argc >= 3 && std::string_view{argv[1]} == "--role")
        return qk::test::playRole(argv[2], {argv + 3, argv + argc});

    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
