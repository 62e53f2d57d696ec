#pragma once

#include "sim/card/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace qk::sim {

/// A file whose content several processes read and replace, one at a time. A writer that is killed leaves the
/// old content or the new one: it writes beside the old, and then turns a small header to it. That costs far
/// less than a rename. Nothing is synchronised to the disk.
class AtomicFile {
public:
    /// Creates the file when it is missing.
    explicit AtomicFile(const std::filesystem::path& path);

    /// Empty until something has been written; valid until the next call.
    View read();

    /// Does nothing when the content is the same.
    void write(Bytes content);

private:
    struct Header {
        std::uint64_t revision;
        std::uint32_t offset;
        std::uint32_t size;
    };

    bool get(std::size_t offset, void* bytes, std::size_t size);
    void put(std::size_t offset, const void* bytes, std::size_t size);

    std::filebuf file_;
    Header header_{};  ///< of content_
    Bytes content_;
};

}  // namespace qk::sim
