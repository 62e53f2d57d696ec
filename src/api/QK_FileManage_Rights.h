// The rights table of the user files. The card enforces reading and writing; who may delete a file is only
// written here.
#pragma once

#include "CosAPI/CardFiles.h"

namespace qk {

struct FileRightRecord {
    std::array<BYTE, 2> index;  ///< high byte first
    BYTE deleteRight;
    BYTE readRight;
    BYTE writeRight;
    BYTE filler = 0xFF;
};
static_assert(sizeof(FileRightRecord) == 6);

/// Writes the record over a left-over one of its index, or else a free one; QK_ERR_RIGHTS_TABLE_FULL.
void QK_AddFileRight(const CardFiles& files, const FileRightRecord& record);

/// QK_ERR_FILE_NOT_FOUND when the file has no record.
FileRightRecord QK_GetFileRight(const CardFiles& files, DWORD index);

void QK_DelFileRight(const CardFiles& files, DWORD index);

}  // namespace qk
