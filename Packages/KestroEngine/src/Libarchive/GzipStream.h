#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Libarchive/DecompressedStream.h"
#include "Libarchive/SourceFile.h"

namespace kestro {

// A gzip stream inflated by zlib, whose every member is checked against its trailer's CRC-32 and size: libarchive's
// own gzip filter reads the trailer without checking it, so a damaged .tar.gz would extract wrong data unnoticed.
// zlib checks each header (its CRC-16 included); the data's CRC-32 is computed here, by libdeflate, several times
// faster than zlib's own.
// As libarchive does, members follow each other until the files end or a member's header does not come, and
// whatever follows the last member is ignored. The files are read one after the other as one stream.
class GzipStream final : public DecompressedStream {
public:
    // `paths` must not be empty; they are opened as the stream reaches them.
    explicit GzipStream(std::vector<std::string> paths);
    ~GzipStream() override;
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    std::int64_t filePosition() const override { return filePosition_; }

private:
    std::span<const std::byte> nextBlock() override;
    // Refills the input from the files; false once they are all read.
    bool readInput();
    void inflateSome();
    // Takes in what the last inflate call read and wrote: the data's checksum and size, the input's last bytes.
    void account(const Bytef *inputBefore, const Bytef *outputBefore);
    // Holds the member that just ended to its trailer, then readies the stream for the next member's header.
    void memberEnded();
    // A member's header must come whole; only after the first member may the stream end without one.
    void inputEnded();
    // Whether a member has ended and no whole header of another has followed it.
    bool afterLastMember() const;

    std::vector<std::string> paths_;
    std::size_t nextPath_ = 0;
    std::optional<SourceFile> file_;
    z_stream stream_{};
    gz_header header_{};
    std::unique_ptr<std::byte[]> input_;
    std::unique_ptr<std::byte[]> output_;
    std::int64_t filePosition_ = 0;
    std::size_t membersEnded_ = 0;
    bool ended_ = false;
    // The current member: whether zlib has read its header, the CRC-32 and size of its data so far, and the last
    // bytes of input read, which hold its trailer once it ends.
    bool headerRead_ = false;
    std::uint32_t dataCrc_ = 0;
    std::uint32_t dataSize_ = 0;
    std::array<std::byte, 8> lastInput_{};
};

} // namespace kestro
