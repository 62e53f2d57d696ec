#pragma once

#include <qk/types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace qk::platform {

/// Memory that processes share under a name; any text is safe as a name. A new section is all zero. It is
/// gone, content included, once no live process holds it.
class SharedSection {
public:
    static constexpr std::size_t kSize = 0x100000;

    enum class Security {
        standard,     ///< the system's default for this process
        currentUser,  ///< an access list that admits the current user alone
    };
    enum class Access { read, write };
    enum class Failure {
        none,
        accessDenied,  ///< as a low-integrity process is refused
        noDescriptor,  ///< the security for a new section could not be built
        missing,    ///< no section under that name; on Windows also an object of another kind, or a link of
                    ///< the object manager that leads to none
        notOurs,    ///< on Windows: found, but another user's, labelled below this process, too small,
                    ///< of a kind that the library does not make (an image's, a file's, a based one, or
                    ///< only reserved), or another that a link under the name leads to
        unchecked,  ///< on Windows: found, but the system could not say whether it is of the library's
                    ///< kind and under that name in this process's folder; asked again next time
        other,
    };

    /// Opens an existing section with full access.
    static SharedSection open(const std::string& name);

    /// Opens an existing section for writing zeros over what it holds, whoever made it and however it is
    /// labelled, so that a wipe reaches every copy that it may write. Nothing read from it can be trusted. On
    /// Windows it maps its first page alone, whatever its size; one of a kind that the library does not make,
    /// or one that a link under the name leads to, fails as not ours before it is mapped, and so does one
    /// that holds no memory that may be written. One that the system cannot tell to be either fails as
    /// unchecked, as with open and create.
    static SharedSection openToWipe(const std::string& name);

    /// Creates a section of kSize bytes, or opens it when it exists. On Windows a new section belongs to the
    /// current user and, where the system has integrity levels, is closed to processes of a lower one.
    static SharedSection create(const std::string& name, Security security);

    SharedSection(SharedSection&&) noexcept;
    SharedSection& operator=(SharedSection&&) noexcept;
    ~SharedSection();

    /// Whether the section was obtained; if not, failure() and systemError() say why.
    explicit operator bool() const noexcept { return failure() == Failure::none; }
    Failure failure() const noexcept;

    /// The system's code for the last failure of open, create or map.
    DWORD systemError() const noexcept;

    /// Whether the section was there before this object obtained it.
    bool existed() const noexcept;

    /// Maps the section in place of any earlier view, for as long as this object lives. The view is empty on
    /// failure; a section that was there and cannot be mapped whole, as one smaller than kSize, then fails
    /// as not ours. Only Windows enforces Access::read; on Linux all objects of one name in a process share
    /// one view.
    std::span<BYTE> map(Access access) noexcept;

    /// Flushes the view.
    void flush() noexcept;

private:
    struct Native;
    explicit SharedSection(std::unique_ptr<Native> native) noexcept;
    std::unique_ptr<Native> native_;
};

}  // namespace qk::platform
