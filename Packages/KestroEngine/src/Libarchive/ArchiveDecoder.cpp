#include "ArchiveDecoder.h"

#include <cerrno>
#include <chrono>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>

#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

// Every archive format the program reads, in libarchive's own order of registration: the order decides how the
// formats probe the stream, and a different one can make a truncated tar end quietly instead of failing. mtree is
// deliberately absent: its "archive" is a list of local paths whose files libarchive would open and hand out as
// entries. "empty" lets a zero-byte file read as an archive without entries.
constexpr int (*formatSupport[])(archive *) = {
    archive_read_support_format_ar,   archive_read_support_format_cpio,    archive_read_support_format_empty,
    archive_read_support_format_lha,  archive_read_support_format_tar,     archive_read_support_format_xar,
    archive_read_support_format_7zip, archive_read_support_format_cab,     archive_read_support_format_rar,
    archive_read_support_format_rar5, archive_read_support_format_iso9660, archive_read_support_format_zip,
};

// In the order of `LibarchiveRuntime::supportedReadFilterNames()`.
constexpr int (*filterSupport[])(archive *) = {
    archive_read_support_filter_none, archive_read_support_filter_gzip,     archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,   archive_read_support_filter_lzma,     archive_read_support_filter_lzip,
    archive_read_support_filter_zstd, archive_read_support_filter_compress, archive_read_support_filter_uu,
    archive_read_support_filter_rpm,
};
static_assert(std::size(filterSupport) == LibarchiveRuntime::supportedReadFilterNames().size());

// Names in failures keep only their end, which tells most about the entry.
constexpr std::size_t failureNameBytes = 80;

std::string repairedUtf8(std::string_view bytes) {
    std::string text;
    for (char32_t codePoint : text::codePoints(bytes))
        text += text::utf8(codePoint);
    return text;
}

std::optional<std::string> optionalText(const char *text) {
    if (text == nullptr)
        return std::nullopt;
    return repairedUtf8(text);
}

// A date that an archive states, when a `Date` can hold it: the stored seconds are untrusted.
std::optional<Date> dateFromSeconds(std::int64_t seconds) {
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return Date(std::chrono::seconds(seconds));
}

} // namespace

void ArchiveDecoder::HandleDeleter::operator()(archive *handle) const {
    archive_read_free(handle);
}

ArchiveDecoder::ArchiveDecoder(const std::vector<std::string> &paths, const std::optional<std::string> &password,
                               bool allowRaw) {
    LibarchiveRuntime::bootstrap();
    archive_.reset(archive_read_new());
    if (!archive_)
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "archive_read_new failed");
    for (auto enable : formatSupport)
        enable(archive_.get());
    if (allowRaw)
        archive_read_support_format_raw(archive_.get());
    for (auto enable : filterSupport)
        enable(archive_.get());
    if (password && !password->empty())
        archive_read_add_passphrase(archive_.get(), password->c_str());
    open(paths);
}

ArchiveDecoder::~ArchiveDecoder() = default;

void ArchiveDecoder::open(const std::vector<std::string> &paths) {
    int status = ARCHIVE_OK;
    if (paths.size() == 1) {
        status = archive_read_open_filename(archive_.get(), paths.front().c_str(), EngineDefaults::readBlockSize);
    } else {
        std::vector<const char *> list;
        list.reserve(paths.size() + 1);
        for (const auto &path : paths)
            list.push_back(path.c_str());
        list.push_back(nullptr);
        status = archive_read_open_filenames(archive_.get(), list.data(), EngineDefaults::readBlockSize);
    }
    if (status != ARCHIVE_OK)
        fail(status);
}

void ArchiveDecoder::fail(int status) const {
    const char *message = archive_error_string(archive_.get());
    throw LibarchiveFailure(status, archive_errno(archive_.get()),
                            message ? std::string(message) : "libarchive error " + std::to_string(status),
                            currentEntryName_);
}

std::int64_t ArchiveDecoder::position() const {
    return archive_filter_bytes(archive_.get(), -1);
}

std::optional<RawEntry> ArchiveDecoder::nextEntry() {
    archive_entry *entry = nullptr;
    const int status = archive_read_next_header(archive_.get(), &entry);
    if (status == ARCHIVE_EOF)
        return std::nullopt;
    if (status < ARCHIVE_WARN)
        fail(status);
    if (entry == nullptr)
        fail(ARCHIVE_FATAL);
    if (formatName_.empty())
        if (const char *name = archive_format_name(archive_.get()))
            formatName_ = name;
    return makeRawEntry(entry);
}

RawEntry ArchiveDecoder::makeRawEntry(archive_entry *entry) {
    RawEntry raw;
    raw.index = nextIndex_++;
    const char *pathname = archive_entry_pathname(entry);
    const std::string_view path = pathname ? std::string_view(pathname) : std::string_view();
    raw.rawPath.assign(path.begin(), path.end());
    currentEntryName_ = repairedUtf8(path.substr(path.size() - std::min(path.size(), failureNameBytes)));
    raw.fileType = archive_entry_filetype(entry);
    raw.size = archive_entry_size(entry);
    raw.sizeIsSet = archive_entry_size_is_set(entry) != 0;
    if (archive_entry_mtime_is_set(entry))
        raw.modifiedAt = dateFromSeconds(archive_entry_mtime(entry));
    raw.mode = static_cast<std::uint16_t>(archive_entry_perm(entry));
    raw.symlinkTarget = optionalText(archive_entry_symlink(entry));
    raw.hardlinkTarget = optionalText(archive_entry_hardlink(entry));
    raw.isDataEncrypted = archive_entry_is_data_encrypted(entry) != 0;
    raw.isMetadataEncrypted = archive_entry_is_metadata_encrypted(entry) != 0;
    return raw;
}

void ArchiveDecoder::readData(const BlockHandler &handleBlock) {
    if (!dataBuffer_)
        dataBuffer_ = std::make_unique_for_overwrite<std::byte[]>(EngineDefaults::readBlockSize);
    for (;;) {
        const la_ssize_t count = archive_read_data(archive_.get(), dataBuffer_.get(), EngineDefaults::readBlockSize);
        if (count == 0)
            return;
        if (count < 0)
            fail(static_cast<int>(count));
        handleBlock(std::span<const std::byte>(dataBuffer_.get(), static_cast<std::size_t>(count)));
    }
}

void ArchiveDecoder::skipData() {
    const int status = archive_read_data_skip(archive_.get());
    if (status < ARCHIVE_WARN)
        fail(status);
}

} // namespace kestro
