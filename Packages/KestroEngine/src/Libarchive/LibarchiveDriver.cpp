#include "KestroEngine/LibarchiveDriver.h"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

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
        const auto format = source.detectFormat();
        reader.emplace(source.urls, password, opensAsRawStream(format), std::vector<std::int64_t>{},
                       format == ArchiveFormat::zip);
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
            headers.fromZipDirectory = reader->listsFromZipDirectory();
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

std::vector<ArchiveEntry> LibarchiveDriver::makeEntries(const std::vector<RawEntry> &raw, NameEncoding encoding) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(raw.size());
    for (const auto &header : raw) {
        const std::string_view nameBytes = bytesView(header.rawPath);
        const NameEncoding nameEncoding = text::isValidUtf8(nameBytes) ? NameEncoding::utf8 : encoding;
        entries.push_back(ArchiveEntry{
            .index = header.index,
            .path = EntryPath(header.rawPath, nameEncoding),
            .isDirectory = header.fileType == S_IFDIR,
            .isSymbolicLink = header.fileType == S_IFLNK,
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
