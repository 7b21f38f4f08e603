#include "KestroEngine/LibarchiveDriver.h"

#include <algorithm>
#include <string_view>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/ZipCentralDirectory.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

constexpr std::uint32_t directoryType = 0x4000;
constexpr std::uint32_t symbolicLinkType = 0xA000;

std::string_view bytesView(const std::vector<std::uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bool opensAsRawStream(const std::optional<ArchiveFormat> &format) {
    return format && isSingleStream(*format);
}

} // namespace

LibarchiveDriver::Headers LibarchiveDriver::readHeaders(const ArchiveSource &source,
                                                        const std::optional<std::string> &password) {
    ClassificationContext context{.passwordProvided = password.has_value(),
                                  .volumeSet = source.volumeSet,
                                  .entryIsEncrypted = false,
                                  .fileName = source.fileName()};
    std::optional<LibarchiveReader> reader;
    try {
        reader.emplace(source.urls, password, opensAsRawStream(source.detectFormat()), std::vector<std::int64_t>{});
    } catch (const LibarchiveFailure &failure) {
        throw ErrorClassifier::classify(failure, context);
    }

    Headers headers;
    for (;;) {
        JobControl::checkpointArchive();
        std::optional<RawEntry> entry;
        try {
            entry = reader->nextEntry();
        } catch (const LibarchiveFailure &failure) {
            context.entryIsEncrypted = !headers.entries.empty() && headers.entries.back().isMetadataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
        if (!entry) {
            headers.formatName = reader->formatName();
            return headers;
        }
        headers.entries.push_back(std::move(*entry));
        try {
            reader->skipData();
        } catch (const LibarchiveFailure &failure) {
            context.entryIsEncrypted = headers.entries.back().isDataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
    }
}

std::vector<RawEntry> LibarchiveDriver::annotate(std::vector<RawEntry> raw, const std::filesystem::path &zip) {
    const auto directory = ZipCentralDirectory::read(zip);
    if (!directory) {
        return raw;
    }
    // Records sorted by name (directory order kept among equal names). A sorted list needs no allocation per name,
    // which matters for zips of many small entries.
    std::vector<const ZipCentralDirectory::Record *> byName;
    byName.reserve(directory->size());
    for (const auto &record : *directory) {
        byName.push_back(&record);
    }
    const auto nameOf = [](const ZipCentralDirectory::Record *record) { return bytesView(record->rawName); };
    std::ranges::stable_sort(byName, {}, nameOf);
    std::vector<bool> used(byName.size(), false);
    const auto annotateFrom = [](RawEntry &header, const ZipCentralDirectory::Record &record) {
        header.compressedSize = record.compressedSize;
        header.crc32 = record.crc32;
    };
    // A record describes a header only when their sizes agree (or the header has none).
    const auto agrees = [](const RawEntry &header, const ZipCentralDirectory::Record &record) {
        return !header.sizeIsSet || record.uncompressedSize == header.size;
    };
    const bool countsAgree = raw.size() == directory->size();
    for (std::size_t position = 0; position < raw.size(); ++position) {
        auto &header = raw[position];
        const auto sameName = std::ranges::equal_range(byName, bytesView(header.rawPath), {}, nameOf);
        if (sameName.empty()) {
            // libarchive may hand a name in another byte form than the directory holds: then the record at the
            // same place describes it, as long as both list the same members.
            if (countsAgree && agrees(header, (*directory)[position])) {
                annotateFrom(header, (*directory)[position]);
            }
            continue;
        }
        // Each header of a repeated name takes the next record of that name that fits it, so that every copy
        // shows its own CRC rather than the first copy's.
        const auto offset = static_cast<std::size_t>(sameName.begin() - byName.begin());
        for (std::size_t index = offset; index < offset + sameName.size(); ++index) {
            if (!used[index] && agrees(header, *byName[index])) {
                used[index] = true;
                annotateFrom(header, *byName[index]);
                break;
            }
        }
    }
    return raw;
}

std::vector<ArchiveEntry> LibarchiveDriver::makeEntries(const std::vector<RawEntry> &raw, NameEncoding encoding) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(raw.size());
    for (const auto &header : raw) {
        const std::string_view nameBytes = bytesView(header.rawPath);
        const NameEncoding nameEncoding = text::isValidUtf8(nameBytes) ? NameEncoding::utf8 : encoding;
        entries.push_back(ArchiveEntry{
            .index = header.index,
            .path = EntryPath(header.rawPath, nameEncoding),
            .isDirectory = header.fileType == directoryType,
            .isSymbolicLink = header.fileType == symbolicLinkType,
            .size = header.sizeIsSet ? header.size : 0,
            .compressedSize = header.compressedSize,
            .modifiedAt = header.modifiedAt,
            .crc32 = header.crc32,
            .isEncrypted = header.isDataEncrypted || header.isMetadataEncrypted,
            .permissions = header.mode,
        });
    }
    return entries;
}

} // namespace kestro
