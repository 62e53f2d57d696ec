// The blocks that the library's own code takes from the C++ heap, for a program of one thread. The simulator
// and libcrypto share that heap, and are left out. Only Linux lets a program stand in for a library's
// operator new; on Windows there is nothing to see.
#pragma once

#include <string>

namespace qk::test {

/// What the blocks held that the library has given back since the last call.
std::string takeFreedBlocks();

/// What the blocks hold that it still has.
std::string liveBlocks();

}  // namespace qk::test
