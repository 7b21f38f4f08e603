#include "Libarchive/GzipStream.h"

#include <archive.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/LibarchiveFailure.h"

namespace kestro {

namespace {

constexpr std::size_t inputBlockSize = EngineDefaults::filterBlockSize;
constexpr std::size_t outputBlockSize = 2 * EngineDefaults::filterBlockSize;
// A gzip header and nothing else: no zlib stream without one.
constexpr int gzipWindowBits = 15 + 16;

// libarchive's own wording where it has one, so that the classifier reads them as it reads libarchive's gzip
// filter; a failed check names the CRC.
[[noreturn]] void failDecoding(const char *zlibMessage) {
    const std::string_view detail = zlibMessage != nullptr ? zlibMessage : "";
    if (detail == "incorrect data check" || detail == "incorrect length check" || detail == "header crc mismatch")
        throw LibarchiveFailure(ARCHIVE_FATAL, 0, "gzip CRC check failed: " + std::string(detail));
    throw LibarchiveFailure(ARCHIVE_FATAL, 0, "gzip decompression failed");
}

std::uint32_t littleEndian32(std::span<const std::byte, 4> bytes) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < bytes.size(); ++index)
        value |= std::to_integer<std::uint32_t>(bytes[index]) << (8 * index);
    return value;
}

} // namespace

GzipStream::GzipStream(std::vector<std::string> paths)
    : paths_(std::move(paths)), input_(std::make_unique_for_overwrite<std::byte[]>(inputBlockSize)),
      output_(std::make_unique_for_overwrite<std::byte[]>(outputBlockSize)) {
    if (inflateInit2(&stream_, gzipWindowBits) != Z_OK)
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "Can't initialize gzip decompression");
    inflateGetHeader(&stream_, &header_);
}

GzipStream::~GzipStream() {
    inflateEnd(&stream_);
}

std::span<const std::byte> GzipStream::nextBlock() {
    stream_.next_out = reinterpret_cast<Bytef *>(output_.get());
    stream_.avail_out = outputBlockSize;
    while (stream_.avail_out > 0 && !ended_) {
        if (stream_.avail_in == 0 && !readInput()) {
            inputEnded();
            break;
        }
        inflateSome();
    }
    return {output_.get(), outputBlockSize - stream_.avail_out};
}

bool GzipStream::readInput() {
    for (;;) {
        if (!file_) {
            if (nextPath_ == paths_.size())
                return false;
            try {
                file_.emplace(paths_[nextPath_++]);
            } catch (const std::filesystem::filesystem_error &error) {
                throw LibarchiveFailure(ARCHIVE_FATAL, error.code().value(),
                                        "Failed to open '" + paths_[nextPath_ - 1] + "'");
            }
        }
        std::error_code error;
        const std::size_t count = file_->read({input_.get(), inputBlockSize}, error);
        if (error)
            throw LibarchiveFailure(ARCHIVE_FATAL, error.value(), "Read error");
        if (count > 0) {
            filePosition_ += static_cast<std::int64_t>(count);
            stream_.next_in = reinterpret_cast<Bytef *>(input_.get());
            stream_.avail_in = static_cast<uInt>(count);
            return true;
        }
        file_.reset();
    }
}

void GzipStream::inflateSome() {
    const Bytef *inputBefore = stream_.next_in;
    const Bytef *outputBefore = stream_.next_out;
    // Until the header is read, inflation stops right after it, so that zlib checks the header alone.
    const int status = inflate(&stream_, headerRead_ ? Z_NO_FLUSH : Z_BLOCK);
    account(inputBefore, outputBefore);
    switch (status) {
    case Z_OK:
    case Z_BUF_ERROR:
        if (!headerRead_ && header_.done == 1) {
            headerRead_ = true;
            inflateValidate(&stream_, 0);
        }
        return;
    case Z_STREAM_END:
        memberEnded();
        return;
    case Z_DATA_ERROR:
        if (afterLastMember()) {
            // Bytes after the last member that begin no other: ignored, as libarchive ignores them.
            ended_ = true;
            return;
        }
        failDecoding(stream_.msg);
    case Z_MEM_ERROR:
        throw LibarchiveFailure(ARCHIVE_FATAL, ENOMEM, "Out of memory for gzip decompression");
    default:
        failDecoding(stream_.msg);
    }
}

void GzipStream::account(const Bytef *inputBefore, const Bytef *outputBefore) {
    const auto produced = static_cast<std::size_t>(stream_.next_out - outputBefore);
    dataCrc_ = libdeflate_crc32(dataCrc_, outputBefore, produced);
    dataSize_ += static_cast<std::uint32_t>(produced);
    // The trailer's eight bytes may come in two reads of the files.
    const auto consumed = static_cast<std::size_t>(stream_.next_in - inputBefore);
    const auto kept = std::min(consumed, lastInput_.size());
    std::memmove(lastInput_.data(), lastInput_.data() + kept, lastInput_.size() - kept);
    std::memcpy(lastInput_.data() + lastInput_.size() - kept, stream_.next_in - kept, kept);
}

void GzipStream::memberEnded() {
    // zlib has read the trailer, the last input bytes, without checking it: the data's CRC-32, then its size modulo
    // 2^32.
    const std::span<const std::byte, 8> trailer(lastInput_);
    if (littleEndian32(trailer.first<4>()) != dataCrc_)
        failDecoding("incorrect data check");
    if (littleEndian32(trailer.last<4>()) != dataSize_)
        failDecoding("incorrect length check");
    // Another member may follow.
    ++membersEnded_;
    inflateReset(&stream_);
    inflateValidate(&stream_, 1);
    header_ = {};
    inflateGetHeader(&stream_, &header_);
    headerRead_ = false;
    dataCrc_ = 0;
    dataSize_ = 0;
}

bool GzipStream::afterLastMember() const {
    // zlib marks the header done once it is whole, and with -1 at bytes that begin none.
    return membersEnded_ > 0 && header_.done != 1;
}

void GzipStream::inputEnded() {
    ended_ = true;
    if (!afterLastMember())
        throw LibarchiveFailure(ARCHIVE_FATAL, 0, "truncated gzip input");
}

} // namespace kestro
