#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/RawEntry.h"
#include "Libarchive/DecompressedStream.h"

struct archive;
struct archive_entry;

namespace kestro {

class CpioHeaderSums;
class Rar5FileHeaders;

// The archive worker's libarchive read handle over an archive's files, read as one continuous stream: headers one
// by one, then each entry's data streamed or skipped. Only the worker process decodes archives with it. Every
// libarchive failure is thrown as a `LibarchiveFailure`. Formats are enabled one by one: mtree is never among them,
// since it reads local files that the "archive" names. Used by one thread at a time.
class ArchiveDecoder {
public:
    // Receives each block of an entry's data before the next one is read; may throw to stop.
    using BlockHandler = std::function<void(std::span<const std::byte> block)>;
    // Receives each hole of a sparse entry, in its place among the blocks: that many zero bytes, never produced.
    using HoleHandler = std::function<void(std::int64_t length)>;

    // `paths` must not be empty. An empty password registers none. `allowRaw` admits a single compressed stream
    // that holds no archive.
    ArchiveDecoder(const std::vector<std::string> &paths, const std::optional<std::string> &password, bool allowRaw);
    ~ArchiveDecoder();
    ArchiveDecoder(const ArchiveDecoder &) = delete;
    ArchiveDecoder &operator=(const ArchiveDecoder &) = delete;

    // The next header, or nothing at the end of the archive, whose compressed stream is then read to its end so
    // that its filter's checks are made. A header that libarchive steps over as damaged is not one of them (see
    // `takeDamagedHeader`); one that it reads with a warning that the entry is not what the archive holds comes
    // with that `damage`.
    std::optional<RawEntry> nextEntry();
    // The failure of the damaged headers that the last `nextEntry` stepped over, once.
    std::optional<LibarchiveFailure> takeDamagedHeader();
    // The current entry's data as blocks of at most `EngineDefaults::readBlockSize` bytes and the holes between
    // them, a sparse entry's hole at its end included.
    void readData(const BlockHandler &handleBlock, const HoleHandler &handleHole);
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
    // Opens the files through `stream_` when a compression filter wraps them; false when none does.
    bool openDecompressed(const std::vector<std::string> &paths);
    // The stream that unwraps the files, taking the raw entry's name and time from its filters; null when no
    // filter wraps them.
    std::unique_ptr<DecompressedStream> decompressedStream(const std::vector<std::string> &paths);
    int retryHeader(archive_entry *&entry);
    // Whether the header that libarchive failed with `status` ends the archive as damage after whole entries,
    // which is then kept as a damaged header.
    bool cutsShort(int status);
    // What the warning with which libarchive read the current header says of its entry: the entry's damage, or
    // nothing when the entry itself is whole (entries skipped before it are kept as a damaged header).
    std::optional<std::string> entryDamage();
    bool readsAr() const;
    // Whether the header is one of a table that the format keeps among its members, which is no entry.
    bool isArchiveTable(archive_entry *entry) const;
    void readToTheEnd();
    RawEntry makeRawEntry(archive_entry *entry);
    // The sums that a cpio "crc" archive's headers state, read when the first file's data is.
    CpioHeaderSums &cpioSums();
    // Which of a RAR 5 archive's file headers are encrypted, walked as its entries are read.
    Rar5FileHeaders &rar5Headers();

    std::vector<std::string> paths_;
    std::unique_ptr<archive, HandleDeleter> archive_;
    std::int64_t nextIndex_ = 0;
    std::optional<std::string> currentEntryName_;
    std::string formatName_;
    // What the format reads when the archive's files are compressed, and the raw entry that libarchive's filters
    // would have made of them.
    std::unique_ptr<DecompressedStream> stream_;
    std::string rawName_;
    std::optional<std::int64_t> rawModifiedAt_;
    std::optional<LibarchiveFailure> damagedHeader_;
    // The listed size of the current entry when it is sparse.
    std::optional<std::int64_t> sparseSize_;
    // The current entry's size when its header states one: its data ends there.
    std::optional<std::int64_t> statedSize_;
    // Whether the current entry's data must reach its stated size: a file's does, a link's does not.
    bool dataFillsStatedSize_ = false;
    // Where the current entry's header begins in the unwrapped stream, when it states a sum of the file's data.
    std::optional<std::int64_t> cpioHeaderOffset_;
    std::unique_ptr<CpioHeaderSums> cpioSums_;
    std::unique_ptr<Rar5FileHeaders> rar5Headers_;
    // Whether the current entry's data is encrypted in a way that libarchive cannot decrypt.
    bool cannotDecrypt_ = false;
};

} // namespace kestro
