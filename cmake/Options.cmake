# Language levels, warnings, sanitizers and libcrypto, for every target of the tree.

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The library, the simulator, the development settings and the example, side by side.
set(QK_BIN_DIR ${PROJECT_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wvla -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# GCC 12 reports overlaps in std::string's concatenation that are not there.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
string(REPLACE -O3 -O2 CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

set(QK_SANITIZE "" CACHE STRING "The sanitizers to build with, as -fsanitize takes them")
if(QK_SANITIZE)
    add_compile_options(-fsanitize=${QK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=${QK_SANITIZE})
    # The thread sanitizer does not follow fences. The library's fences order memory that other processes
    # share, where it cannot look anyway; threads of one process copy that memory under a lock.
    if(QK_SANITIZE MATCHES thread)
        add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
    endif()
endif()

if(WIN32)
    enable_language(RC)
    add_compile_definitions(WIN32_LEAN_AND_MEAN)
    # Nothing but system DLLs at run time; ASLR and DEP.
    add_link_options(-static LINKER:--dynamicbase,--nxcompat)
    set(OPENSSL_USE_STATIC_LIBS ON)
endif()

find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
