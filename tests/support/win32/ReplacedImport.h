// A system function as one loaded library sees it, replaced by the test's own.
#pragma once

#include <windows.h>

namespace qk::test {

/// Points that library's import of the function elsewhere for as long as this object lives.
class ReplacedImport {
public:
    ReplacedImport(const char* library, const char* function, void* replacement);
    ~ReplacedImport();
    ReplacedImport(const ReplacedImport&) = delete;
    ReplacedImport& operator=(const ReplacedImport&) = delete;

    /// The function that the library called before; null when it imports no function of that name.
    template <class Function>
    Function* original() const noexcept
    {
        return reinterpret_cast<Function*>(original_);
    }

private:
    void set(void* address) noexcept;

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace qk::test
