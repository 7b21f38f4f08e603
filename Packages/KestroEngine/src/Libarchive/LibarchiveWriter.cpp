/*
 * Writes an archive file through libarchive, one entry at a time. The constructor configures a
 * handle and opens the output; each add method then builds an entry, writes its header and, for a
 * file, copies exactly the announced number of bytes after it. All of them work on the one handle
 * in `archive_`, so entries are stored in the order of the calls. finish() must come last, because
 * it completes the archive and reports whether that worked.
 */
#include "KestroEngine/LibarchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "Libarchive/SourceFile.h"
#include "Libarchive/WriteSettings.h"

namespace kestro {

namespace {

using EntryPointer = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

constexpr std::uint32_t permissionsOfSymlink = 0777;

LibarchiveFailure failure(archive *handle, int status) {
    // libarchive may have no message for an error, and a null pointer must not reach std::string;
    // the status number takes its place.
    const char *message = archive_error_string(handle);
    return LibarchiveFailure(status, archive_errno(handle),
                             message ? std::string(message) : "libarchive error " + std::to_string(status));
}

// The engine's own failure of a source file whose contents no longer match what was announced.
LibarchiveFailure sourceFailure(std::string message, std::string_view path) {
    return LibarchiveFailure(ARCHIVE_FATAL, EIO, std::move(message), std::string(path));
}

void require(archive *handle, int status) {
    // libarchive's failures are the lower numbers: ARCHIVE_WARN (-20) passes, while ARCHIVE_FAILED
    // (-25) and ARCHIVE_FATAL (-30) throw. Warnings are therefore let through without a trace.
    if (status < ARCHIVE_WARN) {
        throw failure(handle, status);
    }
}

int addFilter(archive *handle, WriteSettings::Filter filter) {
    switch (filter) {
    case WriteSettings::Filter::none: return ARCHIVE_OK;
    case WriteSettings::Filter::gzip: return archive_write_add_filter_gzip(handle);
    case WriteSettings::Filter::bzip2: return archive_write_add_filter_bzip2(handle);
    case WriteSettings::Filter::xz: return archive_write_add_filter_xz(handle);
    case WriteSettings::Filter::zstd: return archive_write_add_filter_zstd(handle);
    }
    // Reached only by a value outside the enumeration; require() then turns it into a failure.
    return ARCHIVE_FATAL;
}

void configure(archive *handle, const WriteSettings &settings) {
    // The format and the filter come first, because options are handed to the modules already set
    // on the handle and would find none to take them otherwise.
    require(handle, settings.container == WriteSettings::Container::zip
                        ? archive_write_set_format_zip(handle)
                        : archive_write_set_format_pax_restricted(handle));
    require(handle, addFilter(handle, settings.filter));
    for (const auto &option : settings.options) {
        require(handle, archive_write_set_options(handle, option.c_str()));
    }
    if (settings.passphrase) {
        require(handle, archive_write_set_passphrase(handle, settings.passphrase->c_str()));
    }
}

EntryPointer newEntry(std::string_view path, unsigned fileType, std::uint32_t permissions, Date modifiedAt) {
    EntryPointer entry(archive_entry_new(), &archive_entry_free);
    if (!entry) {
        throw std::bad_alloc();
    }
    // The view need not end in a null character, so it is copied into a string first. That string
    // may die with the statement, as libarchive keeps a copy of its own.
    archive_entry_set_pathname_utf8(entry.get(), std::string(path).c_str());
    archive_entry_set_filetype(entry.get(), fileType);
    archive_entry_set_perm(entry.get(), permissions);
    // Times are stored in whole seconds and the fraction is cut off, not rounded: 1.9 seconds
    // after the epoch becomes 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(modifiedAt.time_since_epoch());
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(seconds.count()), 0);
    return entry;
}

void writeHeader(archive *handle, archive_entry *entry) { require(handle, archive_write_header(handle, entry)); }

// Copies `size` bytes of the source, piece by piece, after its header has been written.
void copyContents(archive *handle, std::string_view path, SourceFile &source, std::int64_t size,
                  const LibarchiveWriter::ByteHandler &onBytes) {
    // The header has already promised `size` bytes, so a source that ends early is a failure and
    // not a shorter entry.
    std::vector<std::byte> buffer(static_cast<std::size_t>(EngineDefaults::copyBufferSize));
    std::error_code readError;
    for (std::int64_t remaining = size; remaining > 0;) {
        JobControl::checkpoint();
        // The last piece is cut to what remains, so nothing past the announced size is read into
        // the archive: with a buffer of 4 bytes, a size of 10 is read as 4, 4 and 2 when the reads
        // come back full.
        const auto pieceSize = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size())));
        const std::size_t count = source.read(std::span(buffer).first(pieceSize), readError);
        if (readError) {
            throw sourceFailure("read failed after header: " + readError.message(), path);
        }
        if (count == 0) {
            throw sourceFailure("file shrank while being archived", path);
        }
        const la_ssize_t written = archive_write_data(handle, buffer.data(), count);
        // A negative result is a libarchive status and not a length, so it can be passed on as the
        // failure's status.
        if (written < 0) {
            throw failure(handle, static_cast<int>(written));
        }
        if (onBytes) {
            // The handler gets the size of this piece and not a running total, and only once
            // libarchive has accepted it.
            onBytes(static_cast<std::int64_t>(count));
        }
        // Reduced by what was really read, so a short read merely leads to another round.
        remaining -= static_cast<std::int64_t>(count);
    }
    // Bytes beyond the announced size are not stored, and the entry stays whole; the change is still reported.
    std::byte probe{};
    if (source.read(std::span(&probe, 1), readError) > 0) {
        throw sourceFailure("file changed while being archived", path);
    }
}

} // namespace

void LibarchiveWriter::HandleRelease::operator()(archive *handle) const { archive_write_free(handle); }

LibarchiveWriter::LibarchiveWriter(const Url &url, const LibarchiveWriteFormat &format) {
    LibarchiveRuntime::bootstrap();
    archive_.reset(archive_write_new());
    if (!archive_) {
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "archive_write_new failed");
    }
    // From here a failure frees the handle through `archive_`; freeing closes a handle that is still open.
    configure(archive_.get(), writeSettings(format));
    const int status = archive_write_open_filename(archive_.get(), url.path().c_str());
    // Stricter than require(): even a warning is refused when the output is opened.
    if (status != ARCHIVE_OK) {
        throw failure(archive_.get(), status);
    }
}

LibarchiveWriter::~LibarchiveWriter() {
    // Reached when the writer is dropped without finish(), for example after a failed add. The
    // result of closing is ignored because a destructor must not throw, so only finish() can
    // report a failure here.
    if (!finished_) {
        archive_write_close(archive_.get());
    }
}

void LibarchiveWriter::addDirectory(std::string_view path, Date modifiedAt, std::uint16_t mode) {
    std::string storedPath(path);
    // Zip tells directories by a trailing slash in the name. It is added only if missing: "docs"
    // becomes "docs/", and "docs/" stays as it is.
    if (!storedPath.ends_with('/')) {
        storedPath += '/';
    }
    const auto entry = newEntry(storedPath, AE_IFDIR, mode, modifiedAt);
    archive_entry_set_size(entry.get(), 0);
    writeHeader(archive_.get(), entry.get());
}

void LibarchiveWriter::addFile(std::string_view path, const Url &contentsOf, std::int64_t size, Date modifiedAt,
                               std::uint16_t mode, const ByteHandler &onBytes) {
    // Opened before the header is written, so if opening throws, no header without contents is
    // left in the archive.
    SourceFile source(contentsOf.path());
    const auto entry = newEntry(path, AE_IFREG, mode, modifiedAt);
    // The size has to be set before the header goes out, and copyContents() is given the same
    // number to fulfil.
    archive_entry_set_size(entry.get(), size);
    writeHeader(archive_.get(), entry.get());
    copyContents(archive_.get(), path, source, size, onBytes);
}

void LibarchiveWriter::addSymlink(std::string_view path, std::string_view target, Date modifiedAt) {
    // A link's target travels in its header, so no data follows and no size is set.
    const auto entry = newEntry(path, AE_IFLNK, permissionsOfSymlink, modifiedAt);
    archive_entry_set_symlink_utf8(entry.get(), std::string(target).c_str());
    writeHeader(archive_.get(), entry.get());
}

void LibarchiveWriter::finish() {
    if (finished_) {
        return;
    }
    // Set before closing, so that if closing fails and throws, neither the destructor nor a second
    // finish() closes the handle again. A repeated call therefore returns without reporting the
    // earlier failure.
    finished_ = true;
    require(archive_.get(), archive_write_close(archive_.get()));
}

} // namespace kestro
