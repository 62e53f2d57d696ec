#pragma once

#include "CosAPI/FileTree.h"
#include "base/Bytes.h"
#include "base/Failure.h"

namespace qk {

/// The file commands as the library's own code uses them: with spans, and throwing what fails.
class CardFiles {
public:
    explicit CardFiles(HANDLE device) noexcept : device_{device} {}

    HANDLE device() const noexcept { return device_; }

    void selectMF() const { check(ZOR_SelMF(device_)); }
    void selectDF(DWORD id) const { check(ZOR_SelDF(device_, id, nullptr, 0)); }
    void selectEF(DWORD id) const { check(ZOR_SelEF(device_, id)); }

    /// What is created becomes current.
    void createDF(DWORD id, WORD access) const { check(ZOR_CreateDF(device_, id, nullptr, 0, access)); }
    void createEF(const EfDescriptor& file) const { check(tryCreateEF(file)); }

    DWORD tryCreateEF(const EfDescriptor& file) const noexcept
    {
        return ZOR_CreateEF(device_, file.id, file.type, file.access, file.size);
    }

    DWORD tryDeleteEF(DWORD id) const noexcept { return ZOR_DelEF(device_, id); }

    /// Creates an EF in place of any of that id. A failed deletion shows when the creation fails.
    void recreateEF(const EfDescriptor& file) const
    {
        tryDeleteEF(file.id);
        createEF(file);
    }

    /// Selects the EF too.
    DWORD sizeOf(DWORD id) const
    {
        DWORD size = 0;
        check(ZOR_GetEFSize(device_, id, &size));
        return size;
    }

    /// Fills `data` from the current EF; fewer bytes than that are QK_ERR_READ_FILE.
    void read(ByteSpan data, DWORD offset = 0) const
    {
        if (data.empty())
            return;
        DWORD count = 0;
        check(ZOR_ReadEF(device_, offset, lengthOf(data), data.data(), &count));
        require(count == data.size(), QK_ERR_READ_FILE);
    }

    /// Writes to the current EF.
    void write(ByteView data, DWORD offset = 0) const
    {
        const DWORD length = lengthOf(data);
        check(ZOR_WriteEF(device_, offset, data.data(), &length));
    }

    void selectAndRead(DWORD id, ByteSpan data) const
    {
        selectEF(id);
        read(data);
    }

    void selectAndWrite(DWORD id, ByteView data) const
    {
        selectEF(id);
        write(data);
    }

private:
    HANDLE device_;
};

}  // namespace qk
