#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KestroEngine/RawEntry.h"

struct archive;
struct archive_entry;

namespace kestro {

// The archive worker's libarchive read handle over an archive's files, read as one continuous stream: headers one
// by one, then each entry's data streamed or skipped. Only the worker process decodes archives with it. Every
// libarchive failure is thrown as a `LibarchiveFailure`. Formats are enabled one by one: mtree is never among them,
// since it reads local files that the "archive" names. Used by one thread at a time.
class ArchiveDecoder {
public:
    // Receives each block of an entry's data before the next one is read; may throw to stop.
    using BlockHandler = std::function<void(std::span<const std::byte> block)>;

    // `paths` must not be empty. An empty password registers none. `allowRaw` admits a single compressed stream
    // that holds no archive.
    ArchiveDecoder(const std::vector<std::string> &paths, const std::optional<std::string> &password, bool allowRaw);
    ~ArchiveDecoder();
    ArchiveDecoder(const ArchiveDecoder &) = delete;
    ArchiveDecoder &operator=(const ArchiveDecoder &) = delete;

    // The next header, or nothing at the end of the archive.
    std::optional<RawEntry> nextEntry();
    void readData(const BlockHandler &handleBlock);
    void skipData();

    // libarchive's name for the format as reported with the first header; "" until then.
    const std::string &formatName() const { return formatName_; }
    // How many bytes of the archive's files libarchive has read so far.
    std::int64_t position() const;

private:
    struct HandleDeleter {
        void operator()(archive *handle) const;
    };

    [[noreturn]] void fail(int status) const;
    void open(const std::vector<std::string> &paths);
    RawEntry makeRawEntry(archive_entry *entry);

    std::unique_ptr<archive, HandleDeleter> archive_;
    std::int64_t nextIndex_ = 0;
    std::optional<std::string> currentEntryName_;
    std::string formatName_;
    // One block buffer for every entry of the archive, made on first use and never zero-filled.
    std::unique_ptr<std::byte[]> dataBuffer_;
};

} // namespace kestro
