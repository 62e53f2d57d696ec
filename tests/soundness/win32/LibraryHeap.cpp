#include "soundness/LibraryHeap.h"

namespace qk::test {

std::string takeFreedBlocks()
{
    return {};
}

std::string liveBlocks()
{
    return {};
}

}  // namespace qk::test
