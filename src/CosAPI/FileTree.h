// The token's file tree: what each file is called, and how it is created.
#pragma once

#include <qk/cos.h>

namespace qk {

/// The condition byte that demands the PIN of a right.
constexpr BYTE accessConditionOf(DWORD right) noexcept
{
    if (right == MN_NEEDNT_PIN)
        return QK_ACC_ALWAYS;
    return right == MN_SO_PIN ? QK_ACC_SO : QK_ACC_USER;
}

constexpr WORD accessWord(BYTE toRead, BYTE toWrite) noexcept
{
    return static_cast<WORD>(toRead << 8 | toWrite);
}

constexpr WORD kOpenToAll = accessWord(QK_ACC_ALWAYS, QK_ACC_ALWAYS);
constexpr WORD kUserWrites = accessWord(QK_ACC_ALWAYS, QK_ACC_USER);
constexpr WORD kUserOnly = accessWord(QK_ACC_USER, QK_ACC_USER);

struct EfDescriptor {
    DWORD id;
    BYTE type;
    WORD access;
    DWORD size;
};

constexpr WORD QK_MF = 0x3F00;

// Under the MF.
constexpr EfDescriptor QK_EF_MF_KEYS{0x6F01, QK_EFTYPE_KEYFILE, accessWord(QK_ACC_USER, QK_ACC_SO), 0x0A00};
constexpr EfDescriptor QK_EF_HWAPP{0x6F02, QK_EFTYPE_BINARY, accessWord(QK_ACC_ALWAYS, QK_ACC_SO), 96};
constexpr EfDescriptor QK_EF_LABEL{0x6F03, QK_EFTYPE_BINARY, kUserWrites, 34};
constexpr EfDescriptor QK_EF_PIN_RETRY{0x6F08, QK_EFTYPE_BINARY, kUserWrites, 64};
constexpr EfDescriptor QK_EF_FILE_RIGHTS{0x6F13, QK_EFTYPE_BINARY, kOpenToAll, 300};
constexpr EfDescriptor QK_EF_DEVICE_ID{0x1E01, QK_EFTYPE_BINARY, kUserWrites, 16};
constexpr EfDescriptor QK_EF_PCODE{0x6D99, QK_EFTYPE_BINARY, kOpenToAll, 64};

constexpr WORD QK_DF_KEYSTORE = 0x6F00;
constexpr WORD QK_DF_CONTAINER = 0x6F04;
constexpr WORD QK_DF_KEYSTORE2 = 0x6F10;
constexpr WORD QK_DF_USERFILE_A = 0x6F11;
constexpr WORD QK_DF_USERFILE_B = 0x6F12;
constexpr WORD QK_DF_SPARE = 0x7F00;

// In the key store. The second key store has a larger key file of the same id.
constexpr EfDescriptor QK_EF_SYMKEYS{0x6F03, QK_EFTYPE_KEYFILE, kOpenToAll, 0x0A00};
constexpr EfDescriptor QK_EF_SYMKEYS2{0x6F03, QK_EFTYPE_KEYFILE, kOpenToAll, 0x2100};
constexpr EfDescriptor QK_EF_CHANGEPIN_FLAG{0x8F00, QK_EFTYPE_BINARY, kOpenToAll, 260};

// In the container DF.
constexpr EfDescriptor QK_EF_CONTAINER_DIR{0x7F02, QK_EFTYPE_BINARY, kOpenToAll, 40};

constexpr DWORD kSm2PublicFileSize = 68;
constexpr DWORD kSm2PrivateFileSize = 36;
constexpr EfDescriptor QK_EF_TEMP_SIGN_PRIKEY{0x7F3A, QK_EFTYPE_SM2_PRIKEY, kUserWrites, kSm2PrivateFileSize};
constexpr EfDescriptor QK_EF_TEMP_VERIFY_PUBKEY{0x7F4A, QK_EFTYPE_PUBKEY, kUserWrites, kSm2PublicFileSize};
constexpr EfDescriptor QK_EF_TEMP_DEC_PRIKEY{0x7F6A, QK_EFTYPE_SM2_PRIKEY, kOpenToAll, kSm2PrivateFileSize};
constexpr EfDescriptor QK_EF_TEMP_ENC_PUBKEY{0x7F7A, QK_EFTYPE_PUBKEY, kUserWrites, kSm2PublicFileSize};

constexpr DWORD containerRecordEF(unsigned slot) noexcept
{
    return 0x7F20 + slot;
}

/// The files of one key specification of a container.
struct ContainerKeyEFs {
    DWORD privateKey;
    DWORD publicKey;
    DWORD certificate;
};

/// Any key specification but AT_SIGNATURE means the exchange files.
constexpr ContainerKeyEFs containerKeyEFs(unsigned slot, DWORD keySpec) noexcept
{
    const DWORD first = (keySpec == AT_SIGNATURE ? 0x7F30 : 0x7F60) + slot;
    return {first, first + 0x10, first + 0x20};
}

}  // namespace qk
