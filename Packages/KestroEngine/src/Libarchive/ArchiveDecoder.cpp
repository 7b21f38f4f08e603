#include "ArchiveDecoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include <archive.h>
#include <archive_entry.h>

#include "ErrorNeedles.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroSupport/Text.h"
#include "Libarchive/CpioHeaderSums.h"
#include "Libarchive/FilterStream.h"
#include "Libarchive/GzipStream.h"
#include "Libarchive/Rar5FileHeaders.h"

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

// How far into the archive's files a stream that unwraps to no archive is read for the check of its first blocks:
// past the largest bzip2 block.
constexpr std::int64_t damageProbeBytes = 4 * 1024 * 1024;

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

// The format that the file's leading bytes show, enough of them for a compressed stream's magic.
std::optional<ArchiveFormat> leadingFormat(const std::string &path) {
    std::array<std::uint8_t, 16> header{};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char *>(header.data()), header.size());
    return detectFormat(std::span<const std::uint8_t>(header.data(), static_cast<std::size_t>(file.gcount())));
}

// The read callback of an archive whose files a filter unwraps. No exception may cross libarchive: the stream
// keeps its failure for `fail`.
la_ssize_t readDecompressed(archive *handle, void *stream, const void **block) {
    try {
        const auto bytes = static_cast<DecompressedStream *>(stream)->next();
        *block = bytes.data();
        return static_cast<la_ssize_t>(bytes.size());
    } catch (const LibarchiveFailure &failure) {
        archive_set_error(handle, failure.errnoCode, "%s", failure.message.c_str());
    } catch (const std::bad_alloc &) {
        archive_set_error(handle, ENOMEM, "Out of memory");
    }
    return ARCHIVE_FATAL;
}

// The bytes of data a sparse entry's map places within its size. The map is the archive's: blocks past the size or
// overlapping one another never make the figure larger than the size.
std::int64_t sparseDataSize(archive_entry *entry, std::int64_t size) {
    std::int64_t data = 0;
    la_int64_t offset = 0;
    la_int64_t length = 0;
    archive_entry_sparse_reset(entry);
    while (data < size && archive_entry_sparse_next(entry, &offset, &length) == ARCHIVE_OK) {
        if (offset < 0 || length <= 0 || offset >= size)
            continue;
        data += std::min<std::int64_t>({length, size - offset, size - data});
    }
    return data;
}

} // namespace

void ArchiveDecoder::HandleDeleter::operator()(archive *handle) const {
    archive_read_free(handle);
}

ArchiveDecoder::ArchiveDecoder(const std::vector<std::string> &paths, const std::optional<std::string> &password,
                               bool allowRaw)
    : paths_(paths) {
    LibarchiveRuntime::bootstrap();
    archive_.reset(archive_read_new());
    if (!archive_)
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "archive_read_new failed");
    for (auto enable : formatSupport)
        enable(archive_.get());
    if (allowRaw)
        archive_read_support_format_raw(archive_.get());
    FilterStream::enableFilters(archive_.get());
    if (password && !password->empty())
        archive_read_add_passphrase(archive_.get(), password->c_str());
    open(paths);
}

ArchiveDecoder::~ArchiveDecoder() = default;

void ArchiveDecoder::open(const std::vector<std::string> &paths) {
    if (openDecompressed(paths))
        return;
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

bool ArchiveDecoder::openDecompressed(const std::vector<std::string> &paths) {
    stream_ = decompressedStream(paths);
    if (!stream_)
        return false;
    const int status = archive_read_open(archive_.get(), stream_.get(), nullptr, readDecompressed, nullptr);
    if (status != ARCHIVE_OK) {
        // A damaged block (bzip2's most of all) unwraps to bytes that hold no archive; its check, made where the
        // block ends, tells the damage. A stream that is whole here holds no archive indeed.
        try {
            while (stream_->filePosition() < damageProbeBytes && !stream_->next().empty()) {
            }
        } catch (const LibarchiveFailure &) {
        }
        fail(status);
    }
    return true;
}

std::unique_ptr<DecompressedStream> ArchiveDecoder::decompressedStream(const std::vector<std::string> &paths) {
    std::unique_ptr<FilterStream> filtered;
    try {
        filtered = std::make_unique<FilterStream>(paths);
    } catch (const LibarchiveFailure &failure) {
        // libarchive's gzip filter fails without a word where a stream short enough to be read whole as it opens
        // ends early; our own reader says what it met.
        const auto leading = leadingFormat(paths.front());
        if (leading == ArchiveFormat::gzip)
            return std::make_unique<GzipStream>(paths);
        // Another compressed stream that fails in the block it reads as it opens is damaged, though the probe for
        // what it holds may have dropped its filter's own words.
        if (leading && isSingleStream(*leading))
            throw needles::saysDamage(failure.message)
                ? failure
                : LibarchiveFailure(ARCHIVE_FATAL, 0, std::string(rawValue(*leading)) + " decompression failed");
        // Whatever else failed, the archive reader meets itself and tells in its own terms.
        return nullptr;
    }
    const auto &unwrapping = filtered->unwrapping();
    if (!unwrapping.filtered)
        return nullptr;
    rawName_ = unwrapping.rawName;
    rawModifiedAt_ = unwrapping.rawModifiedAt;
    if (unwrapping.gzipOnly)
        return std::make_unique<GzipStream>(paths);
    return filtered;
}

void ArchiveDecoder::fail(int status) const {
    // Whatever libarchive makes of a stream that failed beneath it, the stream's own failure tells what happened.
    if (stream_ && stream_->failure())
        throw *stream_->failure();
    const char *message = archive_error_string(archive_.get());
    throw LibarchiveFailure(status, archive_errno(archive_.get()),
                            message ? std::string(message) : "libarchive error " + std::to_string(status),
                            currentEntryName_);
}

std::int64_t ArchiveDecoder::position() const {
    // Where a filter unwraps the files, libarchive reads the unwrapped stream and counts its bytes instead.
    return stream_ ? stream_->filePosition() : archive_filter_bytes(archive_.get(), -1);
}

std::optional<RawEntry> ArchiveDecoder::nextEntry() {
    for (;;) {
        sparseSize_.reset();
        statedSize_.reset();
        dataFillsStatedSize_ = false;
        cpioHeaderOffset_.reset();
        archive_entry *entry = nullptr;
        int status = archive_read_next_header(archive_.get(), &entry);
        while (status == ARCHIVE_RETRY)
            status = retryHeader(entry);
        if (status == ARCHIVE_EOF) {
            readToTheEnd();
            return std::nullopt;
        }
        if (status < ARCHIVE_WARN) {
            if (cutsShort(status))
                return std::nullopt;
            fail(status);
        }
        if (entry == nullptr)
            fail(ARCHIVE_FATAL);
        if (formatName_.empty())
            if (const char *name = archive_format_name(archive_.get()))
                formatName_ = name;
        // A raw entry is what a compression filter unwraps; without one it would be the file itself, copied.
        if (archive_format(archive_.get()) == ARCHIVE_FORMAT_RAW && !stream_)
            throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Unrecognized archive format: no compressed stream");
        if (isArchiveTable(entry))
            continue;
        RawEntry raw = makeRawEntry(entry);
        if (status == ARCHIVE_WARN)
            raw.damage = entryDamage();
        return raw;
    }
}

bool ArchiveDecoder::cutsShort(int status) {
    // A header that the format refuses without a word, past entries it read whole, is damage that ends the archive
    // there: the entries before it stand, and the damage is told as a damaged header's. A stream that failed
    // beneath the format tells its own failure instead.
    if (nextIndex_ == 0 || (stream_ && stream_->failure()) || archive_error_string(archive_.get()) != nullptr)
        return false;
    if (!damagedHeader_)
        damagedHeader_.emplace(status, 0, "Damaged archive header");
    return true;
}

bool ArchiveDecoder::readsAr() const {
    return (archive_format(archive_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_AR;
}

bool ArchiveDecoder::isArchiveTable(archive_entry *entry) const {
    // A static library's symbol table ("/", "/SYM64/") and its table of long names ("//") belong to the library's
    // own format, not to its members.
    const char *name = archive_entry_pathname(entry);
    return readsAr() && name != nullptr &&
           (std::string_view(name) == "/" || std::string_view(name) == "//" || std::string_view(name) == "/SYM64/");
}

std::optional<std::string> ArchiveDecoder::entryDamage() {
    const char *text = archive_error_string(archive_.get());
    std::string message = text ? std::string(text) : "Damaged archive header";
    switch (needles::headerWarning(message)) {
    case needles::HeaderWarning::harmless:
        return std::nullopt;
    case needles::HeaderWarning::entriesSkipped:
        if (!damagedHeader_)
            damagedHeader_.emplace(ARCHIVE_WARN, archive_errno(archive_.get()), std::move(message));
        return std::nullopt;
    case needles::HeaderWarning::entryDamaged:
        return message;
    }
    return message;
}

int ArchiveDecoder::retryHeader(archive_entry *&entry) {
    // libarchive has stepped over a header it could not read (a tar header whose checksum fails) and asks for the
    // next one. Only the first of a run of them is told: the rest are the damaged entry's data read as headers.
    if (!damagedHeader_) {
        const char *message = archive_error_string(archive_.get());
        damagedHeader_.emplace(ARCHIVE_RETRY, archive_errno(archive_.get()),
                               message ? std::string(message) : "Damaged archive header");
    }
    const auto position = archive_filter_bytes(archive_.get(), 0);
    const int status = archive_read_next_header(archive_.get(), &entry);
    // A retry that reads nothing would never end.
    if (status == ARCHIVE_RETRY && archive_filter_bytes(archive_.get(), 0) == position)
        fail(ARCHIVE_FATAL);
    return status;
}

std::optional<LibarchiveFailure> ArchiveDecoder::takeDamagedHeader() {
    return std::exchange(damagedHeader_, std::nullopt);
}

void ArchiveDecoder::readToTheEnd() {
    if (stream_)
        stream_->readToTheEnd();
    else if ((archive_format(archive_.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR_V5 &&
             rar5Headers().endsEarly())
        // libarchive takes a RAR 5 archive that stops short for one that ends there.
        throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Truncated RAR5 archive");
}

RawEntry ArchiveDecoder::makeRawEntry(archive_entry *entry) {
    RawEntry raw;
    raw.index = nextIndex_++;
    const char *pathname = archive_entry_pathname(entry);
    const std::string_view path = pathname ? std::string_view(pathname) : std::string_view();
    raw.rawPath.assign(path.begin(), path.end());
    currentEntryName_ = repairedUtf8(path.substr(path.size() - std::min(path.size(), failureNameBytes)));
    raw.fileType = archive_entry_filetype(entry);
    // A header without a file type (a library made deterministically, a RAR from a Unix tool that stored none) is
    // a regular file, as every extractor writes it: its data is read and checked as a file's.
    if (raw.fileType == 0)
        raw.fileType = S_IFREG;
    raw.size = archive_entry_size(entry);
    raw.sizeIsSet = archive_entry_size_is_set(entry) != 0;
    if (archive_entry_mtime_is_set(entry))
        raw.modifiedAt = dateFromSeconds(archive_entry_mtime(entry));
    raw.mode = static_cast<std::uint16_t>(archive_entry_perm(entry));
    raw.symlinkTarget = optionalText(archive_entry_symlink(entry));
    raw.hardlinkTarget = optionalText(archive_entry_hardlink(entry));
    raw.isDataEncrypted = archive_entry_is_data_encrypted(entry) != 0;
    raw.isMetadataEncrypted = archive_entry_is_metadata_encrypted(entry) != 0;
    const int format = archive_format(archive_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    if (format == ARCHIVE_FORMAT_RAR_V5 && !stream_)
        raw.isDataEncrypted = rar5Headers().nextIsEncrypted() || raw.isDataEncrypted;
    cannotDecrypt_ = raw.isDataEncrypted && (format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5);
    // libarchive takes a zip link's target from its data as stored: encrypted, it is no target but ciphertext. As
    // for a link in a WinZip AES zip, which libarchive refuses itself, the encryption is one it cannot decode.
    if (raw.isDataEncrypted && format == ARCHIVE_FORMAT_ZIP && raw.fileType == S_IFLNK)
        throw LibarchiveFailure(ARCHIVE_FAILED, 0, "Encryption is not supported for a link's target",
                                currentEntryName_);
    if (archive_format(archive_.get()) == ARCHIVE_FORMAT_RAW && stream_) {
        // libarchive names a raw stream after the gzip header that its own filter would have read.
        raw.rawPath.assign(rawName_.begin(), rawName_.end());
        if (rawModifiedAt_)
            raw.modifiedAt = dateFromSeconds(*rawModifiedAt_);
    }
    if (raw.sizeIsSet && archive_entry_sparse_count(entry) > 0) {
        sparseSize_ = raw.size;
        raw.dataSize = sparseDataSize(entry, raw.size);
    }
    if (raw.sizeIsSet && raw.size >= 0)
        statedSize_ = raw.size;
    // A link's stated size is its target's length, which the header held: it has no data to fill it.
    dataFillsStatedSize_ = raw.fileType == S_IFREG;
    if (archive_format(archive_.get()) == ARCHIVE_FORMAT_CPIO_SVR4_CRC && raw.fileType == S_IFREG)
        cpioHeaderOffset_ = CpioHeaderSums::headerOffset(archive_filter_bytes(archive_.get(), 0),
                                                         static_cast<std::int64_t>(path.size()) + 1);
    return raw;
}

void ArchiveDecoder::readData(const BlockHandler &handleBlock, const HoleHandler &handleHole) {
    // libarchive would decode a RAR entry's encrypted data as if it were plain.
    if (cannotDecrypt_)
        throw LibarchiveFailure(ARCHIVE_FAILED, 0, "Encryption is not supported", currentEntryName_);
    // Blocks come with their offsets, so that a hole costs nothing however long the archive declares it. Some readers
    // (xar) place the end of an entry's data at a running total past its size: what lies past the stated size is not
    // the entry's, though it is read on to the end, where the format checks the entry's data.
    const std::int64_t end = statedSize_.value_or(std::numeric_limits<std::int64_t>::max());
    std::int64_t length = 0;
    std::uint32_t sum = 0;
    for (;;) {
        const void *bytes = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(archive_.get(), &bytes, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            fail(status);
        if (offset < length || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - offset))
            throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Entry data blocks out of order", currentEntryName_);
        if (offset >= end)
            continue;
        if (offset > length)
            handleHole(offset - length);
        std::span<const std::byte> block(static_cast<const std::byte *>(bytes),
                                         std::min<std::size_t>(size, static_cast<std::size_t>(end - offset)));
        length = offset + static_cast<std::int64_t>(block.size());
        if (cpioHeaderOffset_)
            sum = CpioHeaderSums::sum(sum, block);
        while (!block.empty()) {
            const auto piece = std::min<std::size_t>(block.size(), EngineDefaults::readBlockSize);
            handleBlock(block.first(piece));
            block = block.subspan(piece);
        }
    }
    // A sparse entry's data ends at its last block; the rest up to its listed size is a hole as well.
    if (sparseSize_ && length < *sparseSize_) {
        handleHole(*sparseSize_ - length);
        length = *sparseSize_;
    }
    // A reader that ends an entry's data early without a word would leave a shorter file than the listing shows.
    if (dataFillsStatedSize_ && statedSize_ && length < *statedSize_)
        throw LibarchiveFailure(ARCHIVE_FATAL, 0,
                                "Truncated entry data: " + std::to_string(length) + " of " +
                                    std::to_string(*statedSize_) + " bytes",
                                currentEntryName_);
    if (cpioHeaderOffset_ && cpioSums().statedAt(*cpioHeaderOffset_) != sum)
        throw LibarchiveFailure(ARCHIVE_FATAL, 0, "cpio checksum mismatch", currentEntryName_);
}

Rar5FileHeaders &ArchiveDecoder::rar5Headers() {
    if (!rar5Headers_)
        rar5Headers_ = std::make_unique<Rar5FileHeaders>(paths_);
    return *rar5Headers_;
}

CpioHeaderSums &ArchiveDecoder::cpioSums() {
    if (!cpioSums_)
        cpioSums_ = std::make_unique<CpioHeaderSums>(paths_);
    return *cpioSums_;
}

void ArchiveDecoder::skipData() {
    const int status = archive_read_data_skip(archive_.get());
    if (status < ARCHIVE_WARN)
        fail(status);
}

} // namespace kestro
