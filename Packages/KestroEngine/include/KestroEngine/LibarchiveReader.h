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
#include "KestroSupport/Url.h"

namespace kestro {

namespace worker {
class WorkerSession;
}

// An archive read through libarchive as one continuous stream: headers one by one, then each entry's data streamed
// or skipped. libarchive itself runs in a confined worker process (see `ArchiveWorkerSettings`), which this reader
// starts and ends; the job's pause stops the worker, the job's cancel ends it at once. Every libarchive failure is
// thrown as a `LibarchiveFailure`; a cancelled job throws `ArchiveError::cancelled()`, and a worker that crashes,
// runs out of memory or stops making progress throws `ArchiveError::damaged`. mtree is never read, since it reads
// local files that the "archive" names. Used by one thread at a time.
class LibarchiveReader {
public:
    // Receives each block of an entry's data before the next one is read; may throw to stop.
    using BlockHandler = std::function<void(std::span<const std::byte> block)>;

    // `urls` must not be empty. An empty password registers none. `allowRaw` admits a single compressed stream
    // that holds no archive. `dataIndexes` names the entries whose data will be read, or every entry when absent:
    // the data of the others is skipped inside the worker, unsent, and `readData` refuses them. `listsZipDirectory`
    // lets the worker list a zip from its central directory, when it has a usable one: the headers then carry
    // packed sizes and CRC-32s but no link targets, and no entry has data.
    LibarchiveReader(const std::vector<Url> &urls, const std::optional<std::string> &password, bool allowRaw,
                     std::optional<std::vector<std::int64_t>> dataIndexes = std::nullopt,
                     bool listsZipDirectory = false);
    ~LibarchiveReader();
    LibarchiveReader(const LibarchiveReader &) = delete;
    LibarchiveReader &operator=(const LibarchiveReader &) = delete;

    // The next header, or nothing at the end of the archive.
    std::optional<RawEntry> nextEntry();
    void readData(const BlockHandler &handleBlock);
    void skipData();

    // libarchive's name for the format as reported with the first header; "" until then.
    const std::string &formatName() const { return formatName_; }

private:
    // Whether the current entry's data is still in the stream.
    enum class DataState { none, pending, done };

    // Consumes the current entry's data, handing each block to `handleBlock` when there is one; a failure of the
    // data is thrown when `throwFailure`.
    void consumeData(const BlockHandler *handleBlock, bool throwFailure);

    std::unique_ptr<worker::WorkerSession> session_;
    // Entries of the last `directory` frame not yet handed out, from `nextDirectoryEntry_` on.
    std::vector<RawEntry> directoryEntries_;
    std::size_t nextDirectoryEntry_ = 0;
    std::string formatName_;
    DataState data_ = DataState::none;
    bool ended_ = false;
};

} // namespace kestro
