#include "sim/store/AtomicFile.h"

#include <stdexcept>

namespace qk::sim {

AtomicFile::AtomicFile(const std::filesystem::path& path)
{
    std::ofstream{path, std::ios::app}.close();
    file_.pubsetbuf(nullptr, 0);
    if (!file_.open(path, std::ios::in | std::ios::out | std::ios::binary))
        throw std::runtime_error{"cannot open " + path.string()};
}

View AtomicFile::read()
{
    Header header{};
    if (!get(0, &header, sizeof header))
        header = {};
    if (header.revision != header_.revision) {
        const std::streamoff fileSize = file_.pubseekoff(0, std::ios::end);
        Bytes content(std::clamp<std::streamoff>(fileSize, 0, header.size));
        if (content.size() != header.size || !get(header.offset, content.data(), content.size()))
            throw std::runtime_error{"a file of the simulator is cut short"};
        content_ = std::move(content);
        header_ = header;
    }
    return content_;
}

void AtomicFile::write(Bytes content)
{
    if (equal(content, read()))
        return;

    Header header{header_.revision + 1, sizeof(Header), static_cast<std::uint32_t>(content.size())};
    const bool fitsInFront = header_.revision == 0 || header.offset + header.size <= header_.offset;
    if (!fitsInFront)
        header.offset = header_.offset + header_.size;
    put(header.offset, content.data(), content.size());
    put(0, &header, sizeof header);
    content_ = std::move(content);
    header_ = header;
}

bool AtomicFile::get(std::size_t offset, void* bytes, std::size_t size)
{
    const auto count = static_cast<std::streamsize>(size);
    return file_.pubseekpos(offset) == std::streampos(offset) &&
           file_.sgetn(static_cast<char*>(bytes), count) == count;
}

void AtomicFile::put(std::size_t offset, const void* bytes, std::size_t size)
{
    const auto count = static_cast<std::streamsize>(size);
    if (file_.pubseekpos(offset) != std::streampos(offset) ||
        file_.sputn(static_cast<const char*>(bytes), count) != count)
        throw std::runtime_error{"cannot write a file of the simulator"};
}

}  // namespace qk::sim
