#include "KestroEngine/LibarchiveDriver.h"

#include <algorithm>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/ZipCentralDirectory.h"

namespace kestro {

namespace {

bool opensAsRawStream(const std::optional<ArchiveFormat> &format) {
    return format && isSingleStream(*format);
}

} // namespace

LibarchiveDriver::Listing LibarchiveDriver::readListing(const ArchiveSource &source,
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

    Listing listing;
    bool lastIsMetadataEncrypted = false;
    for (;;) {
        JobControl::checkpointArchive();
        std::span<const RawEntry> headers;
        try {
            headers = reader->nextHeaders();
        } catch (const LibarchiveFailure &failure) {
            context.entryIsEncrypted = lastIsMetadataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
        if (headers.empty()) {
            listing.formatName = reader->formatName();
            listing.fromZipDirectory = reader->listsFromZipDirectory();
            return listing;
        }
        if (listing.entries.size() == 0) {
            // A directory's count is untrusted: room for more members than it can hold is never made.
            listing.entries.reserve(static_cast<std::size_t>(
                std::min(reader->announcedEntryCount(), ZipCentralDirectory::maximumMemberCount)));
        }
        for (const RawEntry &header : headers) {
            listing.entries.add(header);
        }
        lastIsMetadataEncrypted = headers.back().isMetadataEncrypted;
        try {
            reader->skipData();
        } catch (const LibarchiveFailure &failure) {
            context.entryIsEncrypted = headers.back().isDataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
    }
}

} // namespace kestro
