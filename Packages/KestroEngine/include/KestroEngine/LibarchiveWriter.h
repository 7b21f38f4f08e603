#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "KestroEngine/LibarchiveWriteFormat.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"

struct archive;

namespace kestro {

// Writes one archive file through a libarchive write handle. Entries appear in the order of the add calls;
// `finish()` writes the trailer or central directory. Every libarchive failure is thrown as a `LibarchiveFailure`.
// A writer released without `finish()` still closes its handle, leaving a file the caller removes.
class LibarchiveWriter {
public:
    // Receives the byte count of each piece copied from a source file.
    using ByteHandler = std::function<void(std::int64_t)>;

    // Creates or replaces the archive at `url`.
    LibarchiveWriter(const Url &url, const LibarchiveWriteFormat &format);
    ~LibarchiveWriter();

    LibarchiveWriter(const LibarchiveWriter &) = delete;
    LibarchiveWriter &operator=(const LibarchiveWriter &) = delete;

    void addDirectory(std::string_view path, Date modifiedAt, std::uint16_t mode);

    // Stores exactly `size` bytes of the file at `contentsOf`, the size the caller measured. A source that
    // cannot be opened throws its file-system error before anything is written. A file that ended early fails
    // with "file shrank while being archived" after its header was written; one that grew keeps its first `size`
    // bytes, so that the archive stays whole, and then fails with "file changed while being archived". The job's
    // pause and cancellation are honoured before each piece of at most one block.
    void addFile(std::string_view path, const Url &contentsOf, std::int64_t size, Date modifiedAt,
                 std::uint16_t mode, const ByteHandler &onBytes = {});

    void addSymlink(std::string_view path, std::string_view target, Date modifiedAt);

    // Closes the archive once; later calls do nothing.
    void finish();

private:
    struct HandleRelease {
        void operator()(archive *handle) const;
    };

    std::unique_ptr<archive, HandleRelease> archive_;
    bool finished_ = false;
};

} // namespace kestro
