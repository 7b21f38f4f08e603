/*
 * Builds an archive's listing from the header batches a LibarchiveReader hands out, without asking
 * for entry data. Each round of the loop takes a batch, notes damaged headers, adds the entries
 * and skips the data, until an empty batch ends the listing. A LibarchiveFailure from opening or
 * reading leaves through ErrorClassifier, together with a context that tells whether a password
 * was given and whether the entry concerned is encrypted.
 */
#include "KestroEngine/LibarchiveDriver.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/ZipCentralDirectory.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

bool opensAsRawStream(const std::optional<ArchiveFormat> &format) {
    return format && isSingleStream(*format);
}

// The worker's count of a zip's members is untrusted: room is made for no more members than the zip's own bytes
// can hold.
std::uint64_t mostMembersOf(const ArchiveSource &source) {
    // The result only sizes a reservation, so the 0 returned on an error costs no more than a list
    // that grows as it is filled.
    std::error_code error;
    const auto size = std::filesystem::file_size(source.primaryURL().path(), error);
    if (error) {
        return 0;
    }
    return std::min(size / ZipCentralDirectory::smallestHeaderSize, ZipCentralDirectory::maximumMemberCount);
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
        // The index list is empty rather than absent: an absent one would request the data of
        // every entry, an empty one requests none.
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
            // The header that failed has no flags to look at, so the last entry read before it
            // stands in for it.
            context.entryIsEncrypted = lastIsMetadataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
        // A listing has no failures of its own: the entries around a damaged header are listed, the listing says
        // that some may be missing, and the test and the extraction tell the damage.
        for (const auto &damage : reader->takeDamagedHeaders()) {
            Log::engine().warning("Listing stepped over a damaged header: " + damage.message);
            listing.steppedOverDamage = true;
        }
        // Tested after the damaged headers are taken, since one may come right before the end,
        // with an empty batch.
        if (headers.empty()) {
            listing.formatName = reader->formatName();
            listing.fromZipDirectory = reader->listsFromZipDirectory();
            return listing;
        }
        if (listing.entries.size() == 0) {
            listing.entries.reserve(
                static_cast<std::size_t>(std::min(reader->announcedEntryCount(), mostMembersOf(source))));
        }
        for (const RawEntry &header : headers) {
            listing.entries.add(header);
        }
        lastIsMetadataEncrypted = headers.back().isMetadataEncrypted;
        try {
            reader->skipData();
        } catch (const LibarchiveFailure &failure) {
            // `headers` still views the reader's batch here: skipData() leaves it alone, and the
            // next nextHeaders() call replaces it.
            context.entryIsEncrypted = headers.back().isDataEncrypted;
            throw ErrorClassifier::classify(failure, context);
        }
    }
}

} // namespace kestro
