#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

#include "KestroCore/ArchiveEntry.h"
#include "KestroEngine/RawEntry.h"

namespace kestro {

// Holds a reading of an archive to the listing it was planned from. Two readers of one zip can disagree (its
// directory and its local headers), and a file can change between its listing and the job: each header must read
// as its listed entry, and every listed entry that the reading covers must come, or the archive is damaged.
class ListingMatch {
public:
    using Covers = std::function<bool(std::int64_t index)>;

    // `entries` must outlive the match; only those whose index `covers` are expected. When two listed entries share
    // an index, the first one counts.
    ListingMatch(std::span<const ArchiveEntry> entries, const Covers &covers);

    // The listed entry at the header's index, or null when the listing has none. Throws `damaged(headerCorrupt)`
    // when the header reads otherwise than that entry: another name, kind or size.
    const ArchiveEntry *match(const RawEntry &header);
    // Throws `damaged(truncated)` when a covered listed entry never came.
    void requireEveryCoveredEntryMet() const;

private:
    struct Listed {
        const ArchiveEntry *entry;
        bool covered;
        bool met = false;
    };
    std::unordered_map<std::int64_t, Listed> listed_;
    std::int64_t expected_ = 0;
    std::int64_t met_ = 0;
};

} // namespace kestro
