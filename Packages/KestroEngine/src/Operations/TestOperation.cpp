#include "KestroEngine/TestOperation.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <span>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"
#include "Operations/ListingMatch.h"
#include "Operations/ShareSplit.h"
#include "Operations/ShareThreads.h"

namespace kestro {

namespace {

using Clock = std::chrono::steady_clock;

struct ToolPass {
    std::int64_t checked = 0;
    std::vector<EntryFailure> failures;
};

ClassificationContext contextOf(const ArchiveSource &source, const std::optional<std::string> &password) {
    return {.passwordProvided = password.has_value(),
            .volumeSet = source.volumeSet,
            .entryIsEncrypted = false,
            .fileName = source.fileName()};
}

std::int64_t listedCount(const ListResult &listing) {
    return static_cast<std::int64_t>(listing.tree.entries().size());
}

// A header's name as the listing shows it; a header the listing lacks shows its own bytes read as UTF-8.
std::string displayName(const RawEntry &header, const ArchiveEntry *listed) {
    if (listed != nullptr) {
        return listed->path.path();
    }
    std::string repaired;
    const std::string_view bytes(reinterpret_cast<const char *>(header.rawPath.data()), header.rawPath.size());
    for (const char32_t codePoint : text::codePoints(bytes)) {
        repaired += text::utf8(codePoint);
    }
    return repaired;
}

std::string lastComponent(const std::string &name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A test's share of the archive: a run of its entries by index, tested by a worker of its own.
struct TestShare {
    IndexRange range;
    ShareThreads::Report report;
};

// Tests the entries of one share, the headers the listing lacks included, and returns their failures in archive
// order. The data before the share is skipped; a failure of it that does not end the whole job is the failure of
// the share that tests it. Each header is held to its listed entry, and every listed entry of the share must come,
// as in an extraction.
std::vector<EntryFailure> testShare(const ArchiveSource &source, const ListResult &listing,
                                    const std::optional<std::string> &password, const TestShare &share) {
    const auto context = contextOf(source, password);
    const auto format = source.detectFormat();
    std::optional<LibarchiveReader> reader;
    try {
        // Only the lengths of the data cross from the worker: the test keeps nothing of it.
        reader.emplace(
            LibarchiveReader::counting(source.urls, password, format && isSingleStream(*format), share.range));
    } catch (const LibarchiveFailure &failure) {
        throw ErrorClassifier::classify(failure, context);
    }

    ListingMatch match(listing.tree.entries(), [&share](std::int64_t index) { return share.range.contains(index); });
    std::vector<EntryFailure> failures;
    std::int64_t bytesRead = 0;
    std::int64_t handled = 0;
    for (;;) {
        JobControl::checkpointArchive();
        std::optional<RawEntry> header;
        try {
            header = reader->nextEntry();
        } catch (const LibarchiveFailure &failure) {
            throw ErrorClassifier::classify(failure, context);
        }
        // A damaged header stepped over names no entry: it fails the archive, and the entries after it are tested.
        for (const auto &damage : reader->takeDamagedHeaders()) {
            failures.push_back({source.fileName(), ErrorClassifier::classify(damage, context)});
        }
        if (!header) {
            match.requireEveryCoveredEntryMet();
            return failures;
        }
        const ArchiveEntry *listed = match.match(*header);
        // This entry's encryption says nothing about the headers and entries after it.
        auto entryContext = context;
        entryContext.entryIsEncrypted = header->isDataEncrypted;
        if (!share.range.contains(header->index)) {
            try {
                reader->skipData();
            } catch (const LibarchiveFailure &failure) {
                if (auto error = ErrorClassifier::classify(failure, entryContext); error.abortsWholeJob()) {
                    throw error;
                }
            }
            continue;
        }
        const std::string name = displayName(*header, listed);
        try {
            const std::int64_t entryStart = bytesRead;
            const std::int64_t length = reader->countData([&](std::int64_t entryBytes) {
                bytesRead = entryStart + entryBytes;
                JobControl::checkpointArchive();
            });
            bytesRead = entryStart + length;
        } catch (const LibarchiveFailure &failure) {
            auto error = ErrorClassifier::classify(failure, entryContext);
            if (error.abortsWholeJob()) {
                throw error;
            }
            failures.push_back({name, std::move(error)});
        }
        ++handled;
        if (share.report) {
            share.report(JobProgress{.completedBytes = bytesRead,
                                     .totalBytes = listing.tree.totalSize(),
                                     .completedEntries = handled,
                                     .totalEntries = listedCount(listing),
                                     .currentEntryName = lastComponent(name)});
        }
        JobControl::checkpointArchive();
    }
}

// Contiguous runs of a zip's entries by index, one for each worker that tests them, the first from the start and
// the last to the end; a single run of everything when one worker does better. A zip's entries decode
// independently of each other, and the workers skip the others' data quickly.
std::vector<IndexRange> testRanges(const ListResult &listing, const ExecutionPlan &execution) {
    const auto workers = execution.encoderThreads();
    if (listing.format != ArchiveFormat::zip || !workers) {
        return {IndexRange{}};
    }
    std::vector<const ArchiveEntry *> entries;
    for (const auto &entry : listing.tree.entries()) {
        entries.push_back(&entry);
    }
    std::ranges::sort(entries, {}, &ArchiveEntry::index);
    const auto starts = sharesplit::runStarts(
        entries, *workers,
        {.perEntry = 4.0 * 1024, .leastShare = ArchiveWorkerSettings::current().minimumTestShareWeight});
    std::vector<IndexRange> ranges;
    for (std::size_t run = 0; run < starts.size(); ++run) {
        ranges.push_back({.first = run == 0 ? 0 : entries[starts[run]]->index,
                          .end = run + 1 < starts.size() ? entries[starts[run + 1]]->index : IndexRange{}.end});
    }
    return ranges;
}

std::vector<EntryFailure> testWithLibarchive(const ArchiveSource &source, const ListResult &listing,
                                             const std::optional<std::string> &password,
                                             const TestOperation::ProgressCallback &progress,
                                             const ExecutionPlan &execution) {
    const auto ranges = testRanges(listing, execution);
    if (ranges.size() == 1) {
        return testShare(source, listing, password, {ranges.front(), progress});
    }

    Log::engine().info(fmt::format("Testing with {} workers", ranges.size()));
    std::vector<std::vector<EntryFailure>> failures(ranges.size());
    ShareThreads::Gathered gathered;
    if (progress) {
        gathered = [&](std::span<const JobProgress> parts) {
            JobProgress total{.totalBytes = listing.tree.totalSize(), .totalEntries = listedCount(listing)};
            for (const auto &part : parts) {
                total.completedBytes += part.completedBytes;
                total.completedEntries += part.completedEntries;
                if (part.currentEntryName) {
                    total.currentEntryName = part.currentEntryName;
                }
            }
            progress(total);
        };
    }
    ShareThreads::run(
        ranges.size(),
        [&](std::size_t share, const ShareThreads::Report &report) {
            failures[share] = testShare(source, listing, password, {ranges[share], report});
        },
        gathered);
    std::vector<EntryFailure> all;
    for (auto &part : failures) {
        std::ranges::move(part, std::back_inserter(all));
    }
    return all;
}

// The tool also reports a damaged stream by its number ("#1"), which is no entry of the archive and no failure of
// its own: the entries it holds are named in lines of their own, and a failure that names no entry at all is the
// archive's.
void dropUnlistedNames(std::vector<EntryFailure> &failures, const ListResult &listing) {
    std::unordered_set<std::string_view> listedPaths;
    for (const auto &entry : listing.tree.entries()) {
        listedPaths.insert(entry.path.path());
    }
    std::erase_if(failures, [&](const EntryFailure &failure) { return !listedPaths.contains(failure.entryName); });
}

// total × percent ÷ 100 without overflowing for any non-negative total.
std::int64_t percentOf(std::int64_t total, int percent) {
    return total / 100 * percent + total % 100 * percent / 100;
}

ToolPass testWithSevenZip(const ArchiveSource &source, const ListResult &listing,
                          const std::optional<std::string> &password, const TestOperation::ProgressCallback &progress,
                          SevenZipDriver &driver) {
    SevenZipDriver::ProgressCallback toolProgress;
    if (progress) {
        toolProgress = [&](const SevenZipDriver::Progress &reading) {
            progress(JobProgress{.completedBytes = percentOf(listing.tree.totalSize(), reading.percent),
                                 .totalBytes = listing.tree.totalSize(),
                                 .completedEntries = 0,
                                 .totalEntries = listedCount(listing),
                                 .currentEntryName = reading.currentEntryName});
        };
    }
    const auto outcome = driver.test(source, password, toolProgress);
    const auto error = ErrorClassifier::classify(outcome, contextOf(source, password));
    const std::int64_t checked = listedCount(listing);
    if (!error) {
        return {checked, {}};
    }

    auto failures = ExtractOperation::perEntryFailures(outcome, *error);
    dropUnlistedNames(failures, listing);
    const bool isPasswordError = std::holds_alternative<ArchiveError::WrongPassword>(error->payload()) ||
                                 std::holds_alternative<ArchiveError::PasswordRequired>(error->payload());
    if (isPasswordError && !failures.empty()) {
        // A password that opens some of the encrypted files leaves the others as failures of their own.
        const auto encryptedFiles = std::ranges::count_if(
            listing.tree.entries(), [](const ArchiveEntry &entry) { return entry.isEncrypted && !entry.isDirectory; });
        if (std::cmp_greater_equal(failures.size(), encryptedFiles)) {
            throw *error;
        }
        return {checked, std::move(failures)};
    }
    if (error->abortsWholeJob()) {
        throw *error;
    }
    if (failures.empty()) {
        failures.push_back({source.fileName(), *error});
    }
    return {checked, std::move(failures)};
}

} // namespace

TestResult TestOperation::run(const ArchiveSource &source, const ListResult &listing,
                              const std::optional<std::string> &password, const ProgressCallback &progress,
                              const ExecutionPlan &execution, SevenZipDriver &sevenZip) {
    const auto start = Clock::now();
    const auto finished = [&](std::int64_t checked, std::vector<EntryFailure> failures, EngineID engine) {
        return TestResult{.checkedEntries = checked,
                          .failures = std::move(failures),
                          .engine = engine,
                          .duration = std::chrono::duration<double>(Clock::now() - start).count()};
    };
    const auto withTool = [&] {
        auto pass = testWithSevenZip(source, listing, password, progress, sevenZip);
        return finished(pass.checked, std::move(pass.failures), EngineID::sevenZip);
    };

    if (source.volumeSet && !source.volumeSet->isComplete()) {
        throw ArchiveError::missingVolume(source.volumeSet->missing);
    }
    source.requireContent();
    const auto route = EngineRouter::route(
        {.format = listing.format, .operation = EngineOperationKind::test, .encrypted = listing.hasEncryptedEntries});
    if (route.primary == EngineID::sevenZip || listing.engine == EngineID::sevenZip) {
        return withTool();
    }
    const bool fallbackAllowed = route.fallback.has_value();

    std::vector<EntryFailure> failures;
    try {
        failures = testWithLibarchive(source, listing, password, progress, execution);
    } catch (const ArchiveError &error) {
        if (!fallbackAllowed || !EngineRouter::shouldRetry(error)) {
            throw;
        }
        Log::engine().info(fmt::format("libarchive test failed ({}); retrying with 7zz", error.caseName()));
        return withTool();
    }
    const bool someUndecodable = std::ranges::any_of(failures, [](const EntryFailure &failure) {
        return std::holds_alternative<ArchiveError::UnsupportedMethod>(failure.error.payload());
    });
    if (fallbackAllowed && someUndecodable) {
        Log::engine().info("libarchive cannot decode some entries; testing with 7zz");
        return withTool();
    }
    return finished(listedCount(listing), std::move(failures), EngineID::libarchive);
}

} // namespace kestro
