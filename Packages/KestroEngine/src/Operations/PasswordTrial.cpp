/*
 * Tries a password by decoding one encrypted file of a listed archive and discarding the data. A
 * normal return means that nothing spoke against the password; a failure is thrown as an
 * `ArchiveError`. The tool does the work where the route or the listing already points to it.
 * Otherwise libarchive goes first, and the tool follows only on an error that the router would
 * retry.
 */
#include "KestroEngine/PasswordTrial.h"

#include <fmt/format.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// The encrypted file that decodes soonest. A file with data comes first: an empty one decodes to nothing, which a
// wrong password passes whenever the header's check value happens to match. The tool needs a name it can be given.
const ArchiveEntry *entryToDecode(const ListResult &listing, bool forTool) {
    const ArchiveEntry *chosen = nullptr;
    const auto before = [](const ArchiveEntry &entry, const ArchiveEntry &other) {
        // False sorts before true, so files with data come first, then the smaller ones: sizes 0,
        // 900 and 20 are preferred in the order 20, 900, 0.
        return std::pair(entry.size == 0, entry.size) < std::pair(other.size == 0, other.size);
    };
    for (const auto &entry : listing.tree.entries()) {
        if (!entry.isEncrypted || entry.isDirectory) {
            continue;
        }
        if (forTool && !SevenZipDriver::listFileCanCarry(entry.path.path())) {
            continue;
        }
        if (chosen == nullptr || before(entry, *chosen)) {
            chosen = &entry;
        }
    }
    return chosen;
}

// Both flags hold for every call here: a password is always given, and `run` returns early when
// the listing has no encrypted file.
ClassificationContext contextOf(const ListResult &listing) {
    return {.passwordProvided = true,
            .volumeSet = listing.source.volumeSet,
            .entryIsEncrypted = true,
            .fileName = listing.source.fileName()};
}

void decodeWithLibarchive(const ListResult &listing, const ArchiveEntry &entry, const std::string &password) {
    const auto context = contextOf(listing);
    try {
        // The range is half open and holds just the chosen entry.
        auto reader =
            LibarchiveReader::counting(listing.source.urls, password, listing.format && isSingleStream(*listing.format),
                                       IndexRange{entry.index, entry.index + 1});
        while (const auto header = reader.nextEntry()) {
            if (header->index != entry.index) {
                reader.skipData();
                continue;
            }
            // Counting the data forces it to be decoded, which is the actual trial; the empty
            // callback drops the counts.
            reader.countData([](std::int64_t) {});
            return;
        }
    } catch (const LibarchiveFailure &failure) {
        throw ErrorClassifier::classify(failure, context);
    }
    // Ending without the entry must be an error, since a plain return would accept a password that
    // was never tried.
    throw ArchiveError::engineFailed(EngineID::libarchive, -1, "the entry to decode was not found in the archive");
}

void decodeWithTool(const ListResult &listing, const std::string &password, SevenZipDriver &sevenZip) {
    // Chosen anew, because the file picked in `run` may have a name that the tool's list file
    // cannot carry. If no encrypted file has a usable name, the whole archive is tested, which
    // takes longer but needs no name.
    const auto *entry = entryToDecode(listing, true);
    const auto outcome = entry != nullptr ? sevenZip.testEntry(listing.source, password, entry->path.path())
                                          : sevenZip.test(listing.source, password);
    if (auto error = ErrorClassifier::classify(outcome, contextOf(listing))) {
        throw *error;
    }
}

} // namespace

void PasswordTrial::run(const ListResult &listing, const std::string &password, SevenZipDriver &sevenZip) {
    const auto *entry = entryToDecode(listing, false);
    // With no encrypted file there is nothing to try, so any password passes.
    if (entry == nullptr) {
        return;
    }
    const auto route =
        EngineRouter::route({.format = listing.format, .operation = EngineOperationKind::test, .encrypted = true});
    // A listing made by the tool stays with the tool even if the route prefers libarchive:
    // `decodeWithLibarchive` looks its entry up by index, and that index would come from the other
    // engine.
    if (route.primary == EngineID::sevenZip || listing.engine == EngineID::sevenZip) {
        decodeWithTool(listing, password, sevenZip);
        return;
    }
    try {
        decodeWithLibarchive(listing, *entry, password);
    } catch (const ArchiveError &error) {
        if (!route.fallback || !EngineRouter::shouldRetry(error)) {
            throw;
        }
        Log::engine().info(fmt::format("libarchive cannot judge a password ({}); trying with 7zz", error.caseName()));
        decodeWithTool(listing, password, sevenZip);
    }
}

} // namespace kestro
