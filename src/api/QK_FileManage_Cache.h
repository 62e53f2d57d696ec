// The file read cache: the whole content of eight files, for all threads of the process. It holds one entry
// for a token and file, and wipes what it drops.
#pragma once

#include "base/Bytes.h"
#include "core/Fun_Global.h"

#include <cstdint>
#include <optional>

namespace qk::file_cache {

/// Requests of up to this many bytes go to the card, and files of up to this size are not kept.
constexpr DWORD kSmall = 155;
constexpr DWORD kLargestFile = 32768;

/// A range of a cached file, with the read right that the file's rights record gave when it was cached.
/// Unless that is MN_NEEDNT_PIN, the card must show the right and grant a read before the bytes are
/// delivered.
struct CachedRange {
    SecretBytes bytes;
    BYTE readRight;
};

/// The range of a file that is cached; a range beyond its end is an invalid argument.
std::optional<CachedRange> read(const Tracer& tracer, const CardHandle& card, DWORD index, DWORD offset,
                                DWORD length);

/// Counts the drops. What was read from the card while one of them happened may be out of date already.
std::uint64_t drops() noexcept;

/// Keeps the content only when nothing has been dropped since `readSince`, taken before it was read.
void insert(const Tracer& tracer, const CardHandle& card, DWORD index, const SecretBytes& content,
            BYTE readRight, std::uint64_t readSince);

/// Traces the whole cache, and drops the file's entry.
void dropBeforeWrite(const Tracer& tracer, const CardHandle& card, DWORD index);

void dropFile(const CardHandle& card, DWORD index) noexcept;
void dropToken(const CardHandle& card) noexcept;

}  // namespace qk::file_cache
