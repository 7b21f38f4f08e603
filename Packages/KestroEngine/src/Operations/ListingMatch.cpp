/*
 * Compares the headers of a reading with the listed entries, found by index. The constructor
 * counts the entries to expect, `match` counts those that come, and `requireEveryCoveredEntryMet`
 * compares the two counts, so it belongs after the last header.
 */
#include "ListingMatch.h"

#include <sys/stat.h>

#include <string>

#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Log.h"

namespace kestro {

ListingMatch::ListingMatch(std::span<const ArchiveEntry> entries, const Covers &covers) {
    listed_.reserve(entries.size());
    for (const auto &entry : entries) {
        const bool covered = covers(entry.index);
        // A repeated index is not inserted and must not be counted either: `expected_` would rise
        // above what `met_` can reach, and a whole archive would be called truncated.
        if (listed_.try_emplace(entry.index, Listed{&entry, covered}).second && covered) {
            ++expected_;
        }
    }
}

const ArchiveEntry *ListingMatch::match(const RawEntry &header) {
    const auto found = listed_.find(header.index);
    if (found == listed_.end()) {
        return nullptr;
    }
    Listed &listed = found->second;
    const ArchiveEntry &entry = *listed.entry;
    // A size the header leaves unset (a zip entry streamed with a data descriptor) is known only from its data.
    const bool sameSize = !header.sizeIsSet || entry.size == header.size;
    if (!entry.path.hasRawBytes(header.rawPath) || entry.isDirectory != (header.fileType == S_IFDIR) ||
        entry.isSymbolicLink != (header.fileType == S_IFLNK) || !sameSize) {
        Log::engine().error("Entry " + std::to_string(header.index) + " reads otherwise than it was listed");
        throw ArchiveError::damaged(DamageReason::headerCorrupt);
    }
    // Each entry counts once. Otherwise, with three expected, the headers 0, 0, 1 would hide that
    // the third never came.
    if (listed.covered && !listed.met) {
        listed.met = true;
        ++met_;
    }
    return &entry;
}

void ListingMatch::requireEveryCoveredEntryMet() const {
    if (met_ < expected_) {
        Log::engine().error("The archive ended before " + std::to_string(expected_ - met_) + " of its listed entries");
        throw ArchiveError::damaged(DamageReason::truncated);
    }
}

} // namespace kestro
