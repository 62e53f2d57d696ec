// The store is the folder vantorel/MY below the user's data folder. Each entry is a file of four texts, each
// ended by a zero byte (container, provider, provider type, key specification), and then the certificate.
#include "platform/CertStore.h"

#include "platform/Owned.h"
#include "platform/Uuid.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/UserFolders.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qk::platform {
namespace {

constexpr std::string_view kEntrySuffix = ".entry";
constexpr off_t kLargestEntry = 0x100000;

struct Entry {
    std::string fileName;
    KeyProviderInfo info;
    std::string certificate;
};

std::string bytesOf(const Certificate& certificate)
{
    return {certificate.encoded().begin(), certificate.encoded().end()};
}

std::string contentOf(const Certificate& certificate, const KeyProviderInfo& info)
{
    std::string content;
    for (const std::string& text :
         {*info.container, *info.provider, std::to_string(info.providerType), std::to_string(info.keySpec)})
        content.append(text).push_back('\0');
    return content + bytesOf(certificate);
}

std::optional<Entry> parseEntry(const std::string& fileName, std::string_view content)
{
    std::array<std::string, 4> texts;
    for (std::string& text : texts) {
        const std::size_t end = content.find('\0');
        if (end == content.npos)
            return std::nullopt;
        text = content.substr(0, end);
        content.remove_prefix(end + 1);
    }
    const auto number = [](const std::string& text) {
        return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    };
    return Entry{fileName, {texts[0], texts[1], number(texts[2]), number(texts[3])}, std::string{content}};
}

/// A digest of the certificate and the container; empty on failure.
std::string fileNameOf(const Certificate& certificate, const std::string& container)
{
    const std::string identity = container + '\0' + bytesOf(certificate);
    std::array<BYTE, SHA256_DIGEST_LENGTH> digest;
    if (!EVP_Digest(identity.data(), identity.size(), digest.data(), nullptr, EVP_sha256(), nullptr))
        return {};

    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string name;
    for (const BYTE byte : digest)
        name += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    return name.append(kEntrySuffix);
}

/// The content stays empty when the file has gone meanwhile, or cannot be an entry.
DWORD readFile(const Descriptor& folder, const std::string& name, std::string& content)
{
    const Descriptor file{name.c_str(), O_RDONLY | O_NONBLOCK, folder.get()};
    if (!file)
        return errno == ENOENT ? 0 : errno;
    const struct stat status = file.status();
    if (!S_ISREG(status.st_mode) || status.st_size > kLargestEntry)
        return 0;

    content.resize(status.st_size);
    const ssize_t count = read(file.get(), content.data(), content.size());
    if (count < 0)
        return errno;
    content.resize(count);
    return 0;
}

DWORD writeNewFile(const Descriptor& folder, const std::string& name, std::string_view content) noexcept
{
    const Descriptor file{name.c_str(), O_WRONLY | O_CREAT | O_EXCL, folder.get()};
    if (!file)
        return errno;
    const ssize_t count = write(file.get(), content.data(), content.size());
    if (count != std::ssize(content))
        return count < 0 ? errno : ENOSPC;
    return fsync(file.get()) == 0 ? 0 : errno;
}

std::string storePath()
{
    std::string path = pathInUserFolder("XDG_DATA_HOME", ".local/share", "MY");
    mkdir(path.c_str(), kPrivateFolderMode);
    return path;
}

}  // namespace

struct CertStore::Native {
    std::string path = storePath();
    Descriptor folder{path.c_str(), O_RDONLY | O_DIRECTORY};
    DWORD error = folder ? 0 : errno;

    DWORD readEntries(std::vector<Entry>& entries) const
    {
        const Owned<DIR, closedir> listing{opendir(path.c_str())};
        if (!listing)
            return errno;
        while (const dirent* file = readdir(listing.get())) {
            const std::string name = file->d_name;
            if (!name.ends_with(kEntrySuffix))
                continue;
            std::string content;
            if (const DWORD failure = readFile(folder, name, content))
                return failure;
            if (std::optional<Entry> entry = parseEntry(name, content))
                entries.push_back(std::move(*entry));
        }
        return 0;
    }
};

CertStore::CertStore() : native_{std::make_unique<Native>()} {}

CertStore::~CertStore() = default;

DWORD CertStore::systemError() const noexcept
{
    return native_->error;
}

DWORD CertStore::find(const Certificate& certificate, std::optional<KeyProviderInfo>& found) const
{
    found.reset();
    const std::string wanted = bytesOf(certificate);
    std::vector<Entry> entries;
    const DWORD result = native_->readEntries(entries);
    for (const Entry& entry : entries) {
        if (!found && entry.certificate == wanted)
            found = entry.info;
    }
    return result;
}

// The file's name serves both dispositions: it replaces the entry of the same container and no other, even
// when two processes add at once.
DWORD CertStore::add(const Certificate& certificate, const KeyProviderInfo& info, Disposition)
{
    const std::string name = fileNameOf(certificate, *info.container);
    const std::string draft = newUuidText();
    if (name.empty() || draft.empty())
        return EIO;

    const int folder = native_->folder.get();
    DWORD result = writeNewFile(native_->folder, draft, contentOf(certificate, info));
    if (result == 0 && renameat(folder, draft.c_str(), folder, name.c_str()) != 0)
        result = errno;
    if (result != 0)
        unlinkat(folder, draft.c_str(), 0);
    return result;
}

DWORD CertStore::removeIf(const std::function<bool(const KeyProviderInfo&)>& isUnwanted)
{
    std::vector<Entry> entries;
    DWORD firstFailure = native_->readEntries(entries);
    for (const Entry& entry : entries) {
        const bool stays = isUnwanted(entry.info) &&
                           unlinkat(native_->folder.get(), entry.fileName.c_str(), 0) != 0 && errno != ENOENT;
        if (stays && firstFailure == 0)
            firstFailure = errno;
    }
    return firstFailure;
}

}  // namespace qk::platform
