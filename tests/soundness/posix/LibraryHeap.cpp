#include "soundness/LibraryHeap.h"

#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace qk::test {
namespace {

struct Code {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
};

Code libraryCode()
{
    Code code;
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* found) {
            for (int i = 0; std::strstr(module->dlpi_name, "TZA00001") && i < module->dlpi_phnum; ++i) {
                if (const auto& segment = module->dlpi_phdr[i]; segment.p_flags & PF_X)
                    *static_cast<Code*>(found) = {module->dlpi_addr + segment.p_vaddr, segment.p_memsz};
            }
            return 0;
        },
        &code);
    return code;
}

struct Ledger {
    Code library = libraryCode();
    std::map<void*, std::size_t> live;
    std::string freed;
};

Ledger* g_ledger = nullptr;  ///< null at first, and while the ledger itself takes or gives memory

/// The ledger is never destroyed, since the library gives memory back until the process ends.
const bool g_isKept = (g_ledger = new Ledger) != nullptr;

void withLedger(auto&& entry)
{
    if (Ledger* ledger = std::exchange(g_ledger, nullptr)) {
        entry(*ledger);
        g_ledger = ledger;
    }
}

/// Much of a block is zeros, which are not worth searching.
void appendContent(std::string& text, const void* block, std::size_t size)
{
    constexpr std::size_t kPieceSize = 64;
    constexpr char kZeros[kPieceSize] = {};
    const std::string_view content{static_cast<const char*>(block), size};
    for (std::size_t offset = 0; offset < size; offset += kPieceSize) {
        if (const auto piece = content.substr(offset, kPieceSize);
            piece != std::string_view{kZeros, kPieceSize})
            text += piece;
    }
}

/// Zeroed, so that what a former owner left there is not laid at the library's door.
void* allocate(std::size_t size, const void* caller) noexcept
{
    void* block = std::calloc(1, size);
    withLedger([&](Ledger& ledger) {
        if (block && reinterpret_cast<std::uintptr_t>(caller) - ledger.library.start < ledger.library.size)
            ledger.live[block] = size;
    });
    return block;
}

void giveBack(void* block) noexcept
{
    withLedger([&](Ledger& ledger) {
        if (const auto entry = ledger.live.extract(block))
            appendContent(ledger.freed, block, entry.mapped());
    });
    std::free(block);
}

}  // namespace

std::string takeFreedBlocks()
{
    std::string text;
    withLedger([&](Ledger& ledger) { text.swap(ledger.freed); });
    return text;
}

std::string liveBlocks()
{
    std::string text;
    withLedger([&](const Ledger& ledger) {
        for (const auto& [block, size] : ledger.live)
            appendContent(text, block, size);
    });
    return text;
}

}  // namespace qk::test

[[gnu::noinline]] void* operator new(std::size_t size)
{
    void* block = qk::test::allocate(size, __builtin_return_address(0));
    return block ? block : throw std::bad_alloc{};
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return qk::test::allocate(size, __builtin_return_address(0));
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
    qk::test::giveBack(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept
{
    qk::test::giveBack(block);
}
