#include "ZipDirectoryListing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include <archive.h>

#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/ZipCentralDirectory.h"
#include "KestroSupport/Text.h"
#include "ProgressPace.h"

namespace kestro {

namespace {

using Record = ZipCentralDirectory::Record;

constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t strongEncryptionFlag = 0x0040;
constexpr std::uint16_t encryptedDirectoryFlag = 0x2000;
constexpr std::uint16_t utf8NameFlag = 0x0800;

constexpr int unixSystem = 3;
constexpr int msDosSystem = 0;
constexpr std::uint32_t msDosFolderAttribute = 0x10;
constexpr std::uint32_t msDosReadOnlyAttribute = 0x01;

bool endsWithSlash(const std::vector<std::uint8_t> &name) {
    return !name.empty() && name.back() == '/';
}

// The mode as libarchive derives it: Unix bits from a Unix writer, the folder and read-only attributes from an
// MS-DOS one; a trailing "/" makes a folder whatever the attributes say, and an entry without a type, or a pipe, is
// a file. Devices, sockets and links keep their type.
std::uint32_t modeOf(const Record &record) {
    const int system = record.versionMadeBy >> 8;
    std::uint32_t mode = 0;
    if (system == unixSystem) {
        mode = record.externalAttributes >> 16;
    } else if (system == msDosSystem) {
        mode = (record.externalAttributes & msDosFolderAttribute) != 0 ? S_IFDIR | 0775 : S_IFREG | 0664;
        if ((record.externalAttributes & msDosReadOnlyAttribute) != 0) {
            mode &= ~std::uint32_t{0222};
        }
    }
    if ((mode & S_IFMT) != S_IFDIR && endsWithSlash(record.rawName)) {
        mode = (mode & ~S_IFMT) | S_IFDIR | 0111;
    }
    if ((mode & S_IFMT) == 0 || (mode & S_IFMT) == S_IFIFO) {
        mode = (mode & ~S_IFMT) | S_IFREG;
    }
    return mode;
}

std::string_view methodName(std::uint16_t method) {
    static constexpr std::array<std::string_view, 20> names{
        "uncompressed", "shrinking", "reduced-1",        "reduced-2", "reduced-3",     "reduced-4", "imploded",
        "reserved",     "deflation", "deflation-64-bit", "ibm-terse", "reserved",      "bzip2",     "reserved",
        "lzma",         "reserved",  "reserved",         "reserved",  "ibm-terse-new", "ibm-lz777"};
    if (method < names.size()) {
        return names[method];
    }
    switch (method) {
    case 93:
        return "zstd";
    case 95:
        return "xz";
    case 96:
        return "jpeg";
    case 97:
        return "wav-pack";
    case 98:
        return "ppmd-1";
    case 99:
        return "aes";
    default:
        return "unknown";
    }
}

constexpr std::uint32_t localHeaderSignature = 0x04034B50;

std::uint32_t le32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | std::uint32_t{bytes[3]} << 24;
}

// Whether the file begins as a zip does, with a member's local header; libarchive reads anything else (a tar that
// holds a zip, data before the zip) otherwise than by this directory.
bool startsAsZip(const std::filesystem::path &zip) {
    std::array<std::uint8_t, 4> signature{};
    const int file = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const auto got = ::pread(file, signature.data(), signature.size(), 0);
    ::close(file);
    return got == static_cast<ssize_t>(signature.size()) && le32(signature) == localHeaderSignature;
}

bool holdsNul(const std::vector<std::uint8_t> &name) {
    return std::ranges::find(name, std::uint8_t{0}) != name.end();
}

std::string_view asText(const std::vector<std::uint8_t> &name) {
    return {reinterpret_cast<const char *>(name.data()), name.size()};
}

bool isFlaggedUtf8(const Record &record) {
    return (record.flags & utf8NameFlag) != 0;
}

// The name as libarchive gives it: none for a name flagged as UTF-8 that is not, and such a name composed (NFC); in
// a name that reads as text in the worker's UTF-8 locale each "\" made a "/", as Windows tools write a folder's
// separator; in any other name a "\" may be part of a character.
void readAsLibarchive(Record &record) {
    const std::string_view name = asText(record.rawName);
    if (!text::isValidUtf8(name)) {
        if (isFlaggedUtf8(record)) {
            record.rawName.clear();
        }
        return;
    }
    if (isFlaggedUtf8(record) &&
        !std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const std::string composed = text::nfc(name);
        record.rawName.assign(composed.begin(), composed.end());
    }
    std::ranges::replace(record.rawName, std::uint8_t{'\\'}, std::uint8_t{'/'});
}

// The first member's local header names the version and method that libarchive puts in the format's name; the
// directory's copy is used when the local header cannot be read where the directory says.
std::pair<std::uint16_t, std::uint16_t> versionAndMethod(const std::filesystem::path &zip, const Record &first) {
    std::array<std::uint8_t, 10> header{};
    const int file = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {first.versionNeeded, first.method};
    }
    const auto got = ::pread(file, header.data(), header.size(), static_cast<off_t>(first.localHeaderOffset));
    ::close(file);
    const auto le16 = [&header](std::size_t at) {
        return static_cast<std::uint16_t>(header[at] | header[at + 1] << 8);
    };
    if (got != static_cast<ssize_t>(header.size()) || le32(header) != localHeaderSignature) {
        return {first.versionNeeded, first.method};
    }
    return {le16(4), le16(8)};
}

// Each member's local header offset beside its directory position.
using Offsets = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// Sorts a run of headers at a time and then merges the runs, advancing `pace` as it goes: sorting the largest
// directory takes seconds on a slow machine, which the watchdog must see go on.
void sortReporting(Offsets &offsets, ProgressPace &pace) {
    constexpr std::size_t run = 64 * ZipCentralDirectory::headersPerProgress;
    const auto at = [&offsets](std::size_t position) {
        return offsets.begin() + static_cast<std::ptrdiff_t>(std::min(position, offsets.size()));
    };
    for (std::size_t first = 0; first < offsets.size(); first += run) {
        std::sort(at(first), at(first + run));
        pace.advance(run, 0);
    }
    for (std::size_t width = run; width < offsets.size(); width *= 2) {
        for (std::size_t first = 0; first + width < offsets.size(); first += 2 * width) {
            std::inplace_merge(at(first), at(first + width), at(first + 2 * width));
            pace.advance(2 * width, 0);
        }
    }
}

RawEntry rawEntryOf(Record record, std::int64_t index, DosClock &clock) {
    readAsLibarchive(record);
    const std::uint32_t mode = modeOf(record);
    RawEntry raw;
    raw.index = index;
    raw.rawPath = std::move(record.rawName);
    if ((mode & S_IFMT) == S_IFDIR && !endsWithSlash(raw.rawPath)) {
        raw.rawPath.push_back('/');
    }
    raw.fileType = mode & S_IFMT;
    // A link's size is that of its target, which libarchive reads as the target rather than as data.
    raw.size = raw.fileType == S_IFLNK ? 0 : record.uncompressedSize;
    raw.sizeIsSet = true;
    raw.modifiedAt = record.unixModifiedAt ? Date(std::chrono::seconds(*record.unixModifiedAt))
                                           : clock.dateOf(record.dosDate, record.dosTime);
    raw.mode = static_cast<std::uint16_t>(mode & 07777);
    raw.isDataEncrypted = (record.flags & (encryptedFlag | strongEncryptionFlag)) != 0;
    raw.compressedSize = record.compressedSize;
    raw.crc32 = record.crc32;
    return raw;
}

} // namespace

ZipDirectoryListing::ZipDirectoryListing(ZipCentralDirectory directory, std::vector<std::uint32_t> order,
                                         std::string formatName)
    : directory_(std::move(directory)), order_(std::move(order)), formatName_(std::move(formatName)) {}

std::vector<RawEntry> ZipDirectoryListing::entries(std::size_t first, std::size_t count, std::size_t nameBytes) {
    std::vector<RawEntry> made;
    made.reserve(std::min(count, order_.size() - std::min(first, order_.size())));
    std::size_t madeNameBytes = 0;
    for (std::size_t position = first; position < order_.size() && position - first < count; ++position) {
        RawEntry entry = rawEntryOf(directory_.record(order_[position]), static_cast<std::int64_t>(position), clock_);
        madeNameBytes += entry.rawPath.size();
        if (!made.empty() && madeNameBytes > nameBytes) {
            break;
        }
        made.push_back(std::move(entry));
    }
    return made;
}

std::optional<ZipDirectoryListing> ZipDirectoryListing::read(const std::filesystem::path &zip,
                                                             const std::function<void()> &reportProgress) {
    if (!startsAsZip(zip)) {
        return std::nullopt;
    }
    auto directory = ZipCentralDirectory::open(zip, reportProgress);
    if (!directory) {
        return std::nullopt;
    }
    // The records are made again when sent.
    Offsets offsets;
    offsets.reserve(directory->size());
    ProgressPace pace(reportProgress, ZipCentralDirectory::headersPerProgress, ZipCentralDirectory::bytesPerProgress);
    for (std::size_t position = 0; position < directory->size(); ++position) {
        const Record record = directory->record(position);
        if ((record.flags & encryptedDirectoryFlag) != 0) {
            return std::nullopt;
        }
        // libarchive would cut the name at the NUL and write the member under a name that no header holds.
        if (holdsNul(record.rawName)) {
            throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Damaged zip: a member's name holds a NUL byte");
        }
        offsets.emplace_back(record.localHeaderOffset, static_cast<std::uint32_t>(position));
        pace.advance(1, ZipCentralDirectory::smallestHeaderSize + record.rawName.size());
    }
    // libarchive walks the members by local header offset. Most directories are in that order already, which a sort
    // would still pay for.
    if (!std::ranges::is_sorted(offsets)) {
        sortReporting(offsets, pace);
    }
    // libarchive reads one member at each offset and says nothing of the others that the directory lists there.
    const auto sameOffset = [](const auto &left, const auto &right) { return left.first == right.first; };
    if (std::ranges::adjacent_find(offsets, sameOffset) != offsets.end()) {
        throw LibarchiveFailure(ARCHIVE_FATAL, 0, "Damaged zip: two members share one local header");
    }
    std::vector<std::uint32_t> order;
    order.reserve(offsets.size());
    for (const auto &[offset, position] : offsets) {
        order.push_back(position);
    }

    std::string formatName;
    if (!order.empty()) {
        const auto [version, method] = versionAndMethod(zip, directory->record(order.front()));
        formatName = fmt::format("ZIP {}.{} ({})", version / 10, version % 10, methodName(method));
    }
    return ZipDirectoryListing(std::move(*directory), std::move(order), std::move(formatName));
}

} // namespace kestro
