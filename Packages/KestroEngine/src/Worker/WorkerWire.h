#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/RawEntry.h"

namespace kestro::worker {

// The archive worker's protocol. The parent writes one `Request` to the worker's standard input; the worker
// answers on its standard output with frames: a 4-byte little-endian payload length, one kind byte, the payload.
//
// Once the archive is open the worker sends `opened`. For every header it then sends `header`, followed by the
// entry's data as `data` frames closed by `dataEnd`, or by `skipped` when it skipped the data unread, or by
// `failure` when reading or skipping failed; after a failure of the data it goes on with the next header. The
// archive ends with `end`, or with a `failure` of the open or of a header, after which the worker exits.
//
// A request that `listsZipDirectory` is answered, when the archive is a zip whose central directory can be used,
// with `opened`, then the whole listing as `directory` frames of many entries each (no data follows them), then
// `end`; otherwise it is answered as above.
enum class FrameKind : std::uint8_t {
    opened = 1,
    header = 2,
    data = 3,
    dataEnd = 4,
    skipped = 5,
    failure = 6,
    end = 7,
    directory = 8
};

// Which entries' data the worker reads and sends; the data of the others is skipped inside the worker.
enum class DataScope : std::uint8_t { none = 0, all = 1, selected = 2 };

struct Request {
    std::vector<std::string> paths;
    std::optional<std::string> password;
    bool allowRaw = false;
    DataScope scope = DataScope::all;
    std::vector<std::int64_t> selected; // sorted; used with `DataScope::selected`
    std::int64_t memoryBudget = 0;      // bytes of address space above the worker's start; 0 for no limit
    bool listsZipDirectory = false;
};

constexpr std::size_t frameHeaderSize = 5;
// No frame legitimately comes near this: data frames hold one read block, headers one name and two link targets.
constexpr std::uint32_t largestFrame = 64U * 1024 * 1024;

// Appends values in the protocol's encoding.
class Encoder {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<std::byte>(value)); }
    void u32(std::uint32_t value);
    void i64(std::int64_t value);
    void text(std::string_view value);
    void optionalText(const std::optional<std::string> &value);
    std::vector<std::byte> &bytes() { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Reads values in the protocol's encoding; every read past the end throws `std::runtime_error`.
class Decoder {
public:
    explicit Decoder(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::int64_t i64();
    std::string text();
    std::optional<std::string> optionalText();
    bool atEnd() const { return bytes_.empty(); }

private:
    std::span<const std::byte> take(std::size_t count);
    std::span<const std::byte> bytes_;
};

std::vector<std::byte> encode(const Request &request);
Request decodeRequest(std::span<const std::byte> bytes);

// A whole frame, its header included, ready to write.
std::vector<std::byte> headerFrame(const RawEntry &entry, std::string_view formatName);
std::vector<std::byte> failureFrame(const LibarchiveFailure &failure);
std::vector<std::byte> emptyFrame(FrameKind kind);
// The five bytes that precede `length` bytes of payload.
std::array<std::byte, frameHeaderSize> frameHeader(FrameKind kind, std::size_t length);

// Entries of one `directory` frame; a listing takes as many frames as it needs.
std::vector<std::byte> directoryFrame(std::span<const RawEntry> entries, std::string_view formatName);

struct DecodedDirectory {
    std::vector<RawEntry> entries;
    std::string formatName;
};
DecodedDirectory decodeDirectory(std::span<const std::byte> payload);

struct DecodedHeader {
    RawEntry entry;
    std::string formatName;
};
DecodedHeader decodeHeader(std::span<const std::byte> payload);
LibarchiveFailure decodeFailure(std::span<const std::byte> payload);

} // namespace kestro::worker
