#include "support/win32/ReplacedImport.h"

#include <cstring>

namespace qk::test {
namespace {

template <class Record>
Record* at(BYTE* image, DWORD offset)
{
    return reinterpret_cast<Record*>(image + offset);
}

/// The slot of the import table through which the library calls that function, or null.
void** slotOf(BYTE* image, const char* function)
{
    const auto* headers = at<IMAGE_NT_HEADERS>(image, at<IMAGE_DOS_HEADER>(image, 0)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const auto* library = at<IMAGE_IMPORT_DESCRIPTOR>(image, imports.VirtualAddress); library->Name;
         ++library) {
        const auto* name = at<IMAGE_THUNK_DATA>(image, library->OriginalFirstThunk);
        auto* address = at<IMAGE_THUNK_DATA>(image, library->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++address) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            const auto* byName = at<IMAGE_IMPORT_BY_NAME>(image, name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&address->u1.Function);
        }
    }
    return nullptr;
}

}  // namespace

ReplacedImport::ReplacedImport(const char* library, const char* function, void* replacement)
{
    if (const HMODULE module = GetModuleHandleA(library))
        slot_ = slotOf(reinterpret_cast<BYTE*>(module), function);
    if (!slot_)
        return;
    original_ = *slot_;
    set(replacement);
}

ReplacedImport::~ReplacedImport()
{
    if (slot_)
        set(original_);
}

void ReplacedImport::set(void* address) noexcept
{
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = address;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
}

}  // namespace qk::test
