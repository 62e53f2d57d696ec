// Access lists for the log's folder and files, which may lie where every user can write.
#pragma once

#include "platform/win32/Handles.h"

namespace qk::platform {

/// Security attributes for a new folder or file of the log. Without a list, nothing should be created: what
/// the parent would hand down is what the list is there to replace.
class LogSecurity {
public:
    /// The system and administrators in full, inherited by what the folder holds; other users may list the
    /// folder and add files and, as their creators, have full control over those alone.
    static LogSecurity forFolder() noexcept;

    /// Owned by the process's user, who has full control beside the system and administrators, and no one
    /// else, whoever the thread impersonates.
    static LogSecurity forFile() noexcept;

    LogSecurity(const LogSecurity&) = delete;
    LogSecurity& operator=(const LogSecurity&) = delete;

    /// Null when the list could not be built.
    SECURITY_ATTRIBUTES* attributes() noexcept { return descriptor_ ? &attributes_ : nullptr; }

private:
    explicit LogSecurity(const char* text) noexcept;

    LocalMemory<void> descriptor_;
    SECURITY_ATTRIBUTES attributes_ = {sizeof attributes_, nullptr, FALSE};
};

}  // namespace qk::platform
