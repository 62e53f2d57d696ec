#include "platform/SharedSection.h"

#include "platform/posix/NamedMemory.h"
#include "platform/posix/OnePerName.h"

#include <cerrno>

namespace qk::platform {
namespace {

constexpr NamedMemory::Kind kSection{"section", SharedSection::kSize, nullptr};

class MappedSection {
public:
    MappedSection(std::string_view name, NamedMemory::IfMissing ifMissing)
        : memory_{kSection, name, ifMissing}
    {}

    const NamedMemory& memory() const noexcept { return memory_; }
    static bool vacate() noexcept { return true; }

private:
    NamedMemory memory_;
};

}  // namespace

/// All objects of one name share one mapping: a new one would cost a page fault for every page read.
struct SharedSection::Native {
    Native(const std::string& name, NamedMemory::IfMissing ifMissing) : section{name, ifMissing} {}

    OnePerName<MappedSection> section;
};

SharedSection::SharedSection(std::unique_ptr<Native> native) noexcept : native_{std::move(native)} {}
SharedSection::SharedSection(SharedSection&&) noexcept = default;
SharedSection& SharedSection::operator=(SharedSection&&) noexcept = default;
SharedSection::~SharedSection() = default;

SharedSection SharedSection::open(const std::string& name)
{
    return SharedSection{std::make_unique<Native>(name, NamedMemory::IfMissing::fail)};
}

// No other user's section can be opened here.
SharedSection SharedSection::openToWipe(const std::string& name)
{
    return open(name);
}

// Every section here admits the current user alone.
SharedSection SharedSection::create(const std::string& name, Security)
{
    return SharedSection{std::make_unique<Native>(name, NamedMemory::IfMissing::create)};
}

SharedSection::Failure SharedSection::failure() const noexcept
{
    if (!native_)
        return Failure::other;
    const NamedMemory& memory = native_->section->memory();
    return memory.data() ? Failure::none : memory.error() == ENOENT ? Failure::missing : Failure::other;
}

DWORD SharedSection::systemError() const noexcept
{
    return native_ ? static_cast<DWORD>(native_->section->memory().error()) : 0;
}

bool SharedSection::existed() const noexcept
{
    return native_ && native_->section.existed();
}

// A process holds a section by having it mapped, for reading and writing.
std::span<BYTE> SharedSection::map(Access) noexcept
{
    if (!*this)
        return {};
    return {static_cast<BYTE*>(native_->section->memory().data()), kSize};
}

// All processes see the same pages, and no file stands behind them.
void SharedSection::flush() noexcept {}

}  // namespace qk::platform
