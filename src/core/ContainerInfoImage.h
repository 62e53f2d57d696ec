// A token's containers as the card stores them and as processes share them. Other programs read both, so
// every offset is fixed; numbers are little-endian.
#pragma once

#include "base/Bytes.h"

#include <bit>

namespace qk {

constexpr unsigned kContainerSlots = 8;
constexpr std::size_t kLongestContainerName = 64;

/// The content of the directory EF.
struct ContainerDirectory {
    static constexpr DWORD kNoSlot = 0xFFFFFFFF;

    DWORD usedSlots;  ///< bit i is set when slot i holds a container
    DWORD lastSlot;
    std::array<DWORD, kContainerSlots> recordLengths;

    bool isUsed(unsigned slot) const noexcept { return (usedSlots >> slot & 1) != 0; }
};

/// A certificate that has been read or written; its length is the record's.
struct CertificateCopy {
    BYTE isPresent;
    std::array<BYTE, 3071> bytes;
};

/// One slot of the image. The record EF holds its front, up to the end of the name. Where a key
/// specification chooses, any but AT_SIGNATURE means the exchange key.
struct ContainerRecord {
    /// The first key-type byte of a container that has been given an SM2 key.
    static constexpr BYTE kSm2KeyType = 2;

    std::array<BYTE, 8> keyType;
    DWORD keyPairFlags;  ///< a key specification is its own flag
    DWORD exchangeCertificateLength;
    DWORD signatureCertificateLength;
    DWORD nameLength;
    std::array<char, kLongestContainerName + 1> nameField;
    CertificateCopy exchangeCopy;
    CertificateCopy signatureCopy;
    std::array<BYTE, 3> reserved;

    std::string_view name() const noexcept
    {
        return textIn(std::span{nameField}.first(std::min<std::size_t>(nameLength, kLongestContainerName)));
    }

    bool hasKeyPair(DWORD keySpec) const noexcept { return (keyPairFlags & keySpec) != 0; }

    DWORD& certificateLength(DWORD keySpec) noexcept
    {
        return keySpec == AT_SIGNATURE ? signatureCertificateLength : exchangeCertificateLength;
    }

    CertificateCopy& certificateCopy(DWORD keySpec) noexcept
    {
        return keySpec == AT_SIGNATURE ? signatureCopy : exchangeCopy;
    }
};

constexpr std::size_t kRecordHeadSize = offsetof(ContainerRecord, nameField);
constexpr std::size_t kLongestRecord = offsetof(ContainerRecord, exchangeCopy);

struct ContainerInfoImage {
    ContainerDirectory directory;
    std::array<ContainerRecord, kContainerSlots> records;
    std::array<BYTE, 8> serial;  ///< of the token that the image belongs to
};

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ContainerDirectory) == 40 && offsetof(ContainerDirectory, recordLengths) == 8);
static_assert(sizeof(ContainerRecord) == 6236);
static_assert(offsetof(ContainerRecord, keyPairFlags) == 8);
static_assert(offsetof(ContainerRecord, exchangeCertificateLength) == 12);
static_assert(offsetof(ContainerRecord, signatureCertificateLength) == 16);
static_assert(offsetof(ContainerRecord, nameLength) == 20);
static_assert(kRecordHeadSize == 24 && kLongestRecord == 89);
static_assert(offsetof(ContainerRecord, signatureCopy) == 3161);
static_assert(sizeof(ContainerInfoImage) == 49936 && offsetof(ContainerInfoImage, serial) == 49928);

}  // namespace qk
