/*
 * Lets libarchive strip the compression from a set of files and hands out the result as plain
 * blocks. The constructor opens the files as one raw entry and reads its header, which settles the
 * filters and yields the name and time kept in `unwrapping_`. After that `nextBlock` pulls the
 * entry's data until its end. Failures become exceptions carrying libarchive's status, error
 * number and message.
 */
#include "Libarchive/FilterStream.h"

#include <cerrno>

#include <archive.h>
#include <archive_entry.h>

#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveRuntime.h"

namespace kestro {

namespace {

// In the order of `LibarchiveRuntime::supportedReadFilterNames()`.
constexpr int (*filterSupport[])(archive *) = {
    archive_read_support_filter_none, archive_read_support_filter_gzip,     archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,   archive_read_support_filter_lzma,     archive_read_support_filter_lzip,
    archive_read_support_filter_zstd, archive_read_support_filter_compress, archive_read_support_filter_uu,
    archive_read_support_filter_rpm,
};
// Only the counts are compared; the order must be kept by hand.
static_assert(std::size(filterSupport) == LibarchiveRuntime::supportedReadFilterNames().size());

// The message belongs to the handle, so it is copied into the exception before unwinding can free
// the handle.
[[noreturn]] void fail(archive *handle, int status) {
    const char *message = archive_error_string(handle);
    throw LibarchiveFailure(status, archive_errno(handle),
                            message ? std::string(message) : "libarchive error " + std::to_string(status));
}

} // namespace

void FilterStream::HandleDeleter::operator()(archive *handle) const {
    archive_read_free(handle);
}

void FilterStream::enableFilters(archive *handle) {
    // The returned statuses are not looked at, so a filter that cannot be enabled does not stop
    // the opening.
    for (auto enable : filterSupport)
        enable(handle);
}

FilterStream::FilterStream(const std::vector<std::string> &paths) {
    LibarchiveRuntime::bootstrap();
    archive_.reset(archive_read_new());
    if (!archive_)
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "archive_read_new failed");
    archive_read_support_format_raw(archive_.get());
    enableFilters(archive_.get());
    std::vector<const char *> list;
    list.reserve(paths.size() + 1);
    for (const auto &path : paths)
        list.push_back(path.c_str());
    // libarchive finds the end of the list by this null pointer.
    list.push_back(nullptr);
    if (const int status = archive_read_open_filenames(archive_.get(), list.data(), EngineDefaults::filterBlockSize);
        status != ARCHIVE_OK)
        fail(archive_.get(), status);
    archive_entry *entry = nullptr;
    // Filters are detected by now, so the count and codes below can be read. Even a warning fails
    // here, unlike in `nextBlock`.
    if (const int status = archive_read_next_header(archive_.get(), &entry); status != ARCHIVE_OK)
        fail(archive_.get(), status);

    // The last filter only reads the files.
    const int filters = archive_filter_count(archive_.get());
    unwrapping_.filtered = filters > 1;
    // A gzip file counts two filters, gzip at index 0 and the file reader; a gzip within another
    // filter counts three and does not qualify.
    unwrapping_.gzipOnly = filters == 2 && archive_filter_code(archive_.get(), 0) == ARCHIVE_FILTER_GZIP;
    if (const char *name = archive_entry_pathname(entry))
        unwrapping_.rawName = name;
    if (archive_entry_mtime_is_set(entry))
        unwrapping_.rawModifiedAt = archive_entry_mtime(entry);
}

FilterStream::~FilterStream() = default;

std::int64_t FilterStream::filePosition() const {
    // Index -1 means the last filter, the one that reads the files, so this counts compressed
    // bytes and not unwrapped ones.
    return archive_filter_bytes(archive_.get(), -1);
}

std::span<const std::byte> FilterStream::nextBlock() {
    // Once the end is reached, later calls return empty without asking libarchive again.
    if (ended_)
        return {};
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(archive_.get(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            ended_ = true;
            return {};
        }
        // Error statuses are negative and lower when graver, so a warning passes and its block is
        // still used.
        if (status < ARCHIVE_WARN)
            fail(archive_.get(), status);
        // An empty block would read as the end.
        if (size > 0)
            return {static_cast<const std::byte *>(block), size};
    }
}

} // namespace kestro
