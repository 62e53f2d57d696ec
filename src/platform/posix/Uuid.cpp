#include "platform/Uuid.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace qk::platform {

std::string newUuidText()
{
    std::uint16_t words[8];
    if (getentropy(words, sizeof words) != 0)
        return {};
    words[3] = (words[3] & 0x0FFF) | 0x4000;  // version 4: random
    words[4] = (words[4] & 0x3FFF) | 0x8000;  // the variant of RFC 4122

    char text[37];
    std::snprintf(text, sizeof text, "%04x%04x-%04x-%04x-%04x-%04x%04x%04x", words[0], words[1], words[2],
                  words[3], words[4], words[5], words[6], words[7]);
    return text;
}

}  // namespace qk::platform
