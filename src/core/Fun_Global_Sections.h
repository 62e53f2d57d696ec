// What the container cache and the PIN cache have in common as shared sections.
#pragma once

#include "base/Bytes.h"
#include "log/mnlog.h"
#include "platform/SharedSection.h"

#include <functional>

namespace qk {

/// A low-integrity process is refused a section's plain name, and uses it with this behind it.
constexpr const char* kLowIntegritySuffix = "CSP5.0_IE_PM_ON";

using SectionAttempt = std::function<platform::SharedSection(const std::string& name)>;

/// What to do when the section of the plain name is there but not the user's own.
enum class IfNotOurs { fail, trySuffix };

/// Makes one attempt with the plain name and, when access is denied, the other with the suffix. Each failure
/// is traced.
platform::SharedSection obtainSection(const Tracer& tracer, const std::string& name,
                                      const SectionAttempt& first, const SectionAttempt& second,
                                      IfNotOurs ifNotOurs = IfNotOurs::fail);

/// Keeps the section alive until the process ends, in place of one that was kept under that name.
void keepSection(const std::string& name, platform::SharedSection section);

/// copyInto, for a copy into or out of a section: no other thread of this process sees it half done.
void copyShared(ByteSpan target, ByteView source);

/// Runs `access` on memory of a section while no other thread of this process copies into or out of one.
void accessShared(const std::function<void()>& access);

}  // namespace qk
