#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/EngineID.h"
#include "KestroCore/EntryFailure.h"
#include "KestroCore/EntryRename.h"
#include "KestroCore/EntrySkip.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The outcome of an extract, create, split or join. The default value is the empty result.
struct JobResult {
    // The test of a newly created archive, when one was asked for.
    struct Verification {
        struct Passed {
            std::int64_t checkedEntries = 0;
            bool operator==(const Passed &) const = default;
        };
        struct Failed {
            ArchiveError error;
            bool operator==(const Failed &) const = default;
        };

        std::variant<Passed, Failed> value;

        static Verification passed(std::int64_t checkedEntries) { return {Passed{checkedEntries}}; }
        static Verification failed(ArchiveError error) { return {Failed{std::move(error)}}; }

        bool isFailed() const { return std::holds_alternative<Failed>(value); }

        bool operator==(const Verification &) const = default;
    };

    std::int64_t succeededEntries = 0;
    std::vector<EntryFailure> failures;
    std::vector<EntrySkip> skipped;
    std::vector<Url> outputURLs;
    std::int64_t bytesWritten = 0;
    // Wall-clock seconds.
    double duration = 0;
    std::vector<EntryRename> renamed;
    // Replaced items that no Trash took, kept beside their replacements: the item's name and the name it is kept as.
    std::vector<EntryRename> keptBeside;
    std::optional<Verification> verification = std::nullopt;
    // Items of a creation's inputs that the archive leaves out by rule (metadata files, exclusion patterns).
    std::int64_t excludedItems = 0;
    // The engine that wrote an extraction's entries: the one whose pass stood, not one that was tried and gave way.
    std::optional<EngineID> engine = std::nullopt;

    // Nothing failed, was skipped, renamed or kept beside, and the verification (if any) passed. Counts play no part.
    bool isCompleteSuccess() const;
    // What went wrong, counted once wherever a job's outcome is shown: each item that failed, or was left out for a
    // reason of its own (an unsafe path, an unsupported kind). An item the user chose to skip is no problem, and a
    // renamed one is told as renamed.
    std::int64_t problemCount() const;
    // The user chose to skip every item and nothing went wrong: nothing reached the destination.
    bool skippedEverything() const;
    // The failures that a retry may mend (checksum, permission, busy file, backend failure), in their order.
    std::vector<EntryFailure> retryableFailures() const;

    bool operator==(const JobResult &) const = default;
};

} // namespace kestro
