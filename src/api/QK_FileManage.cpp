// User data files.

#include "api/QK_FileManage_Cache.h"
#include "api/QK_FileManage_Rights.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"

using namespace qk;

namespace {

constexpr DWORD kLargestIndex = 0xFFFF;
constexpr DWORD kLargestFileSize = 32765;

constexpr NamedValue kRights[] = {
    {MN_NEEDNT_PIN, "MN_NEEDNT_PIN"}, {MN_USER_PIN, "MN_USER_PIN"}, {MN_SO_PIN, "MN_SO_PIN"}};
constexpr NamedValue kRightTypes[] = {{QK_READ_RIGHT, "QK_READ_RIGHT"},
                                      {QK_WRITE_RIGHT, "QK_WRITE_RIGHT"},
                                      {QK_DELETE_RIGHT, "QK_DELETE_RIGHT"}};

struct FilePlace {
    DWORD df;
    DWORD ef;
};

/// Indexes that look like the ids of the card's own files move to the second DF, under other ids.
FilePlace QK_FileIndexToId(DWORD index)
{
    const BYTE highByte = lowByte(index >> 8);
    if (highByte == 0x3F || highByte == 0x6F || highByte == 0x7F || highByte == 0xFF)
        return {QK_DF_USERFILE_B, index - 0x3F00};
    return {QK_DF_USERFILE_A, index};
}

/// Selects the file's DF and returns its EF id.
DWORD enterFolderOf(const CardFiles& files, DWORD index)
{
    const FilePlace place = QK_FileIndexToId(index);
    files.selectDF(place.df);
    return place.ef;
}

/// Selects the file for a range that must lie within it, and returns its size.
DWORD selectRange(ApiCall& call, const CardFiles& files, DWORD index, DWORD offset, DWORD length)
{
    const DWORD id = enterFolderOf(files, index);
    const DWORD size = files.sizeOf(id);
    if (!liesWithin(offset, length, size))
        call.leave(ERROR_INVALID_PARAMETER);
    files.selectEF(id);
    return size;
}

/// Only the file's rights record tells: without one, or when the table cannot be read, the file counts as
/// readable under the SO PIN alone.
BYTE readRightOf(const CardFiles& files, DWORD index)
{
    BYTE right = MN_SO_PIN;
    resultOf([&] { right = QK_GetFileRight(files, index).readRight; });
    return right;
}

constexpr DWORD kNoPinPresented = 0;
constexpr DWORD kUserPinPresented = 2;

/// The card's security state; none when it cannot be read.
DWORD securityStateOf(HANDLE device)
{
    DWORD state = kNoPinPresented;
    ZOR_GetDevSafeState(device, &state);
    return state;
}

/// Whether the state holds the PIN that a right names, MN_USER_PIN or MN_SO_PIN.
bool holdsPin(DWORD state, BYTE right)
{
    if (right == MN_USER_PIN)
        return state != kNoPinPresented;
    return state != kNoPinPresented && state != kUserPinPresented;
}

/// A cached file behind a PIN is delivered only while the card shows the PIN that its read right named when
/// it was cached, and reads the file's first byte to the caller. The file in that place may not be the one
/// that was cached: the read alone would not tell.
bool cardGrantsCachedRead(const CardHandle& card, DWORD index, BYTE readRight)
{
    if (readRight == MN_NEEDNT_PIN)
        return true;
    if (!holdsPin(securityStateOf(card.device), readRight == MN_USER_PIN ? MN_USER_PIN : MN_SO_PIN))
        return false;
    return resultOf([&] {
               const CardFiles files{card.device};
               files.selectEF(enterFolderOf(files, index));
               SecretBytes first(1);
               files.read(first);
           }) == ERROR_SUCCESS;
}

std::optional<SecretBytes> readCached(ApiCall& call, const CardHandle& card, DWORD index, DWORD offset,
                                      DWORD length)
{
    std::optional<file_cache::CachedRange> cached;
    try {
        cached = file_cache::read(call, card, index, offset, length);
    } catch (const InvalidArgument& beyondTheEnd) {
        call.leave(beyondTheEnd.code);
    }
    if (!cached)
        return std::nullopt;
    if (!cardGrantsCachedRead(card, index, cached->readRight)) {
        file_cache::dropFile(card, index);
        return std::nullopt;
    }
    return std::move(cached->bytes);
}

SecretBytes readRange(ApiCall& call, const CardHandle& card, DWORD index, DWORD offset, DWORD length)
{
    if (length > file_cache::kSmall) {
        if (std::optional<SecretBytes> cached = readCached(call, card, index, offset, length))
            return std::move(*cached);
    }

    const CardFiles files{card.device};
    const std::uint64_t readSince = file_cache::drops();
    const DWORD size = selectRange(call, files, index, offset, length);
    if (size <= file_cache::kSmall || size > file_cache::kLargestFile) {
        SecretBytes range(length);
        files.read(range, offset);
        return range;
    }

    // The right is read before the content and again after it, and the content is kept only when the two
    // agree: a file that took this one's place during the read, free or behind a PIN that the card showed, is
    // never kept under the right of the other.
    const BYTE readRight = readRightOf(files, index);
    files.selectEF(enterFolderOf(files, index));
    SecretBytes content(size);
    files.read(content);
    call.traceAt(MNLOG_LEVEL::cacheDetail, "dwEFSize:[0x%08x, %d], dwReadLen:[0x%08x, %d]", size, size, size,
                 size);
    if (readRightOf(files, index) == readRight)
        file_cache::insert(call, card, index, content, readRight, readSince);
    return concatenate({ByteView{content}.subspan(offset, length)});
}

/// When the card's answer is lost, the EF may be there all the same. It could be an older one, so it is not
/// deleted: if it has no rights record it gets this one, with which the caller can delete it.
void createUserEF(const CardFiles& files, const EfDescriptor& file, const FileRightRecord& rights)
{
    constexpr DWORD kKnownOutcomes[] = {ERROR_SUCCESS,      ERROR_INVALID_PARAMETER, QK_ERR_NO_SPACE,
                                        QK_ERR_FILE_EXISTS, QK_ERR_SECURITY_STATUS,  QK_ERR_CREATE_EF};
    const DWORD result = files.tryCreateEF(file);
    if (std::ranges::count(kKnownOutcomes, result) == 0) {
        resultOf([&] {
            files.selectEF(file.id);
            if (resultOf([&] { QK_GetFileRight(files, bigEndianNumber(rights.index)); }) ==
                QK_ERR_FILE_NOT_FOUND)
                QK_AddFileRight(files, rights);
        });
    }
    check(result);
}

bool mayDelete(HANDLE device, BYTE deleteRight)
{
    const DWORD state = securityStateOf(device);
    return (deleteRight != MN_USER_PIN && deleteRight != MN_SO_PIN) || holdsPin(state, deleteRight);
}

}  // namespace

DWORD QKAPI QKCreateFile(HANDLE hCard, FileInfo fileInfo)
{
    const DWORD index = fileInfo.dwFileID;
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("FileInfo.dwFileID [in] = %d , 0x%08x", index);
    call.traceNumber("FileInfo.dwFileSize [in] = %d , 0x%08x", fileInfo.dwFileSize);
    if (!call.traceChoice("FileInfo.dwReadRight [in] = %s", fileInfo.dwReadRight, kRights) ||
        !call.traceChoice("FileInfo.dwWriteRight [in] = %s", fileInfo.dwWriteRight, kRights) ||
        !call.traceChoice("FileInfo.dwDeleteRight [in] = %s", fileInfo.dwDeleteRight, kRights) ||
        index > kLargestIndex || fileInfo.dwFileSize > kLargestFileSize)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const CardFiles files{card.device};
        file_cache::dropFile(card, index);
        const WORD access =
            accessWord(accessConditionOf(fileInfo.dwReadRight), accessConditionOf(fileInfo.dwWriteRight));
        const FileRightRecord rights{QK_WordToBytes(index), lowByte(fileInfo.dwDeleteRight),
                                     lowByte(fileInfo.dwReadRight), lowByte(fileInfo.dwWriteRight)};
        createUserEF(files, {enterFolderOf(files, index), QK_EFTYPE_BINARY, access, fileInfo.dwFileSize},
                     rights);

        const DWORD result = resultOf([&] { QK_AddFileRight(files, rights); });
        // Without its record the file could be neither deleted nor created again.
        if (result != ERROR_SUCCESS && result != QK_ERR_RIGHTS_TABLE_FULL)
            resultOf([&] { files.tryDeleteEF(enterFolderOf(files, index)); });
        check(result);
    });
}

DWORD QKAPI QKWriteFile(HANDLE hCard, DWORD dwFileIndex, DWORD dwOffset, const BYTE* pbData, DWORD dwDataLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);
    call.traceNumber("dwOffset [in] = %d , 0x%08x", dwOffset);
    if (!pbData || dwDataLen == 0)
        return ERROR_INVALID_PARAMETER;
    call.trace("pbData [in] = %s", Masked{});
    call.traceNumber("dwDataLen [in] = %d , 0x%08x", dwDataLen);
    if (dwFileIndex > kLargestIndex)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const CardFiles files{card.device};
        file_cache::dropBeforeWrite(call, card, dwFileIndex);
        selectRange(call, files, dwFileIndex, dwOffset, dwDataLen);
        // A read of this process that ran alongside may have kept what was there before.
        const DWORD result = resultOf([&] { files.write({pbData, dwDataLen}, dwOffset); });
        file_cache::dropFile(card, dwFileIndex);
        check(result);
    });
}

DWORD QKAPI QKReadFile(HANDLE hCard, DWORD dwFileIndex, DWORD dwOffset, BYTE* pbData, DWORD* pdwReadLen)
{
    ApiCall call;
    call.traceAt(MNLOG_LEVEL::cacheDetail, "hCard = 0x%08x", hCard);
    call.traceHandle(hCard);
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);
    call.traceNumber("dwOffset [in] = %d , 0x%08x", dwOffset);
    if (dwFileIndex > kLargestIndex || !pdwReadLen || *pdwReadLen == 0)
        return ERROR_INVALID_PARAMETER;
    const DWORD length = *pdwReadLen;
    call.traceNumber("*pdwReadLen [in] = %d , 0x%08x", length);
    call.traceAt(MNLOG_LEVEL::cacheDetail, "*pdwReadLen [in] = %d , 0x%08x", length, length);

    call.run([&] {
        const SecretBytes range = readRange(call, QK_CheckHandle(hCard), dwFileIndex, dwOffset, length);
        OutputBuffer{pbData, *pdwReadLen}.deliver(range);
    });
    if (call.hasLeft())
        return call.result();

    call.traceNumber("dwReadLen [out] = %d , 0x%08x", call.succeeded() ? length : 0);
    if (pbData)
        call.trace("pbData [out] = %s", Masked{});
    call.traceNumber("*pdwReadLen [out] = %d , 0x%08x", *pdwReadLen);
    const DWORD result = call.finish();
    call.traceAt(MNLOG_LEVEL::cacheDetail, ApiCall::kResultLine, result, result);
    return result;
}

DWORD QKAPI QKDeleteFile(HANDLE hCard, DWORD dwFileIndex)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);
    if (dwFileIndex > kLargestIndex)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        const CardFiles files{card.device};
        if (!mayDelete(card.device, QK_GetFileRight(files, dwFileIndex).deleteRight))
            call.leave(QK_ERR_DELETE_RIGHT);

        const DWORD result = resultOf([&] { check(files.tryDeleteEF(enterFolderOf(files, dwFileIndex))); });
        file_cache::dropFile(card, dwFileIndex);
        check(result);
        // A record that stays behind is overwritten when the index is used again.
        resultOf([&] { QK_DelFileRight(files, dwFileIndex); });
    });
}

DWORD QKAPI QKGetFileSize(HANDLE hCard, DWORD dwFileIndex, DWORD* pdwFileSize)
{
    ApiCall call;
    call.traceHandle(hCard);
    if (!pdwFileSize || dwFileIndex > kLargestIndex)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);

    call.run([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        *pdwFileSize = files.sizeOf(enterFolderOf(files, dwFileIndex));
    });
    call.traceNumber("*pdwFileSize [out] = %d , 0x%08x", *pdwFileSize);
    return call.finish();
}

DWORD QKAPI QKGetFileRight(HANDLE hCard, DWORD dwFileIndex, DWORD dwRightType, DWORD* pdwRight)
{
    if (!pdwRight)
        return ERROR_INVALID_PARAMETER;
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);
    if (dwFileIndex > kLargestIndex || !call.traceChoice("dwRightType = %s", dwRightType, kRightTypes))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        *pdwRight = 0;
        const FileRightRecord record = QK_GetFileRight(files, dwFileIndex);
        if (dwRightType == QK_DELETE_RIGHT)
            *pdwRight = record.deleteRight;
        else
            *pdwRight = dwRightType == QK_READ_RIGHT ? record.readRight : record.writeRight;
    });
}

DWORD QKAPI QKHasFileExist(HANDLE hCard, DWORD dwFileIndex, DWORD* pdwFileState)
{
    ApiCall call;
    call.traceHandle(hCard);
    call.traceNumber("dwFileIndex [in] = %d , 0x%08x", dwFileIndex);
    if (dwFileIndex > kLargestIndex || !pdwFileState)
        return ERROR_INVALID_PARAMETER;

    call.run([&] {
        const CardFiles files{QK_CheckHandle(hCard).device};
        const DWORD result = ZOR_SelEF(files.device(), enterFolderOf(files, dwFileIndex));
        checkAccepting(QK_ERR_FILE_NOT_FOUND, result);
        *pdwFileState = result == ERROR_SUCCESS;
    });
    call.traceNumber("*pdwFileState [out] = %d , 0x%08x", *pdwFileState);
    return call.finish();
}
