// The exports that reach the transport or a section, and how each is called. Connections and streams have
// steps of their own, and the functions that only pass their arguments on are left out.
#pragma once

#include "fuzz/Arguments.h"
#include "fuzz/Samples.h"

namespace qk::test {

using Exports = std::vector<Export>;

inline const Argument null = exactly(0);
inline const Argument dword = fixed(sizeof(DWORD));
inline const Argument any = number({0, 1, 2});
inline const Argument offset = number({0, 8});
inline const Argument cipher = number({MN_SSF33_KEY, MN_SCB2_KEY, MN_SM4_KEY});

Exports cardCommands();
Exports containerFunctions(const Samples& samples);
Exports allExports(const Samples& samples, const std::string& serialText);

/// The families, one behind the other.
Exports allOf(std::initializer_list<Exports> families);

}  // namespace qk::test
