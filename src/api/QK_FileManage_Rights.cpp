#include "api/QK_FileManage_Rights.h"

#include "base/Conversions.h"

namespace qk {
namespace {

constexpr FileRightRecord kFreeRecord{{0xFF, 0xFF}, 0xFF, 0xFF, 0xFF};

bool isFree(const FileRightRecord& record)
{
    return std::ranges::equal(memoryOf(record), memoryOf(kFreeRecord));
}

/// The table as it is on the card, whose EF stays selected.
class RightsTable {
public:
    explicit RightsTable(const CardFiles& files) : files_{files}
    {
        files.selectMF();
        files.selectAndRead(QK_EF_FILE_RIGHTS.id, memoryOf(records_));
    }

    /// A free record looks like one of index 0xFFFF, and is not.
    const FileRightRecord* recordOf(DWORD index) const
    {
        return first([&](const FileRightRecord& record) {
            return !isFree(record) && bigEndianNumber(record.index) == index;
        });
    }

    const FileRightRecord* freeRecord() const { return first(isFree); }

    void overwrite(const FileRightRecord* place, const FileRightRecord& record) const
    {
        files_.write(memoryOf(record), static_cast<DWORD>((place - records_.data()) * sizeof record));
    }

private:
    const FileRightRecord* first(auto&& matches) const
    {
        const auto found = std::find_if(records_.begin(), records_.end(), matches);
        return found == records_.end() ? nullptr : &*found;
    }

    CardFiles files_;
    std::array<FileRightRecord, QK_EF_FILE_RIGHTS.size / sizeof(FileRightRecord)> records_{};
};

}  // namespace

void QK_AddFileRight(const CardFiles& files, const FileRightRecord& record)
{
    const RightsTable table{files};
    const FileRightRecord* place = table.recordOf(bigEndianNumber(record.index));
    if (!place)
        place = table.freeRecord();
    require(place, QK_ERR_RIGHTS_TABLE_FULL);
    table.overwrite(place, record);
}

FileRightRecord QK_GetFileRight(const CardFiles& files, DWORD index)
{
    const RightsTable table{files};
    const FileRightRecord* record = table.recordOf(index);
    require(record, QK_ERR_FILE_NOT_FOUND);
    return *record;
}

void QK_DelFileRight(const CardFiles& files, DWORD index)
{
    const RightsTable table{files};
    if (const FileRightRecord* record = table.recordOf(index))
        table.overwrite(record, kFreeRecord);
}

}  // namespace qk
