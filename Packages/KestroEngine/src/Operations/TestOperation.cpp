#include "KestroEngine/TestOperation.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <span>
#include <unordered_set>
#include <utility>

#include <archive.h>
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
#include "KestroEngine/EntryListBuilder.h"
#include "Operations/EntryStream.h"
#include "Operations/ListingMatch.h"
#include "Operations/ShareSplit.h"
#include "Operations/ShareThreads.h"
#include "SevenZip/SevenZipOutputText.h"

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

// What a test holds each header to: the listing it was planned from, or, in a test without one, the entries it
// learns as it meets them, which become the listing of what it tested.
struct HeldTo {
    const ListResult *listing = nullptr;
    EntryListBuilder *learnt = nullptr;
};

// Thrown by a test without a listing at the first name that is not UTF-8, whose code page only a listing of every
// name can choose.
struct ForeignNameMet {};

// The header as the listing would show it, taken into `learnt`.
const ArchiveEntry *learn(EntryListBuilder &learnt, const RawEntry &header) {
    learnt.add(header);
    if (!learnt.foreignNames().empty()) {
        throw ForeignNameMet();
    }
    return &learnt.back();
}

// Tests the entries of one share, the headers the listing lacks included, and returns their failures in archive
// order. The data before the share is skipped; a failure of it that does not end the whole job is the failure of
// the share that tests it. Each header is held to its listed entry, and every listed entry of the share must come,
// as in an extraction.
std::vector<EntryFailure> testShare(const ArchiveSource &source, const HeldTo &heldTo,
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

    std::optional<ListingMatch> match;
    if (heldTo.listing != nullptr) {
        match.emplace(heldTo.listing->tree.entries(),
                      [&share](std::int64_t index) { return share.range.contains(index); });
    }
    const std::int64_t archiveBytes = heldTo.listing != nullptr ? 0 : source.fileBytes();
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
            if (match) {
                match->requireEveryCoveredEntryMet();
            }
            return failures;
        }
        const ArchiveEntry *listed = match ? match->match(*header) : learn(*heldTo.learnt, *header);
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
            if (header->damage) {
                // Nothing of a damaged entry's data is read: the warning its header came with is its failure.
                reader->skipData();
                throw LibarchiveFailure(ARCHIVE_WARN, 0, *header->damage, name);
            }
            const std::int64_t entryStart = bytesRead;
            const std::int64_t length = reader->countData([&](std::int64_t entryBytes) {
                bytesRead = entryStart + entryBytes;
                JobControl::checkpointArchive();
            });
            bytesRead = entryStart + length;
            // An entry without a name is one that no extraction writes, and so no test passes.
            if (header->rawPath.empty()) {
                failures.push_back({name, ArchiveError::unsafePath(name)});
            }
        } catch (const LibarchiveFailure &failure) {
            auto error = ErrorClassifier::classifyEntry(failure, entryContext, name);
            if (error.abortsWholeJob()) {
                throw error;
            }
            failures.push_back({name, std::move(error)});
        }
        // Progress counts files, as the window and the toast do: a folder holds no data to test.
        const bool isFolder = listed != nullptr ? listed->isDirectory : header->fileType == 0x4000;
        if (!isFolder) {
            ++handled;
        }
        if (share.report) {
            // Without a listing, the totals are those that the stream read so far points to.
            const auto *listing = heldTo.listing;
            share.report(JobProgress{
                .completedBytes = bytesRead,
                .totalBytes = listing != nullptr
                                  ? listing->tree.totalSize()
                                  : entrystream::totalPointedTo(bytesRead, reader->archivePosition(), archiveBytes),
                .completedEntries = handled,
                .totalEntries = listing != nullptr ? listing->tree.fileCount() : handled,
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
        return testShare(source, {.listing = &listing}, password, {ranges.front(), progress});
    }

    Log::engine().info(fmt::format("Testing with {} workers", ranges.size()));
    std::vector<std::vector<EntryFailure>> failures(ranges.size());
    ShareThreads::Gathered gathered;
    if (progress) {
        gathered = [&](std::span<const JobProgress> parts) {
            JobProgress total{.totalBytes = listing.tree.totalSize(), .totalEntries = listing.tree.fileCount()};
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
            failures[share] = testShare(source, {.listing = &listing}, password, {ranges[share], report});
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
    std::erase_if(failures,
                  [&](const EntryFailure &failure) { return !listedPaths.contains(failure.entryName.str()); });
}

// total × percent ÷ 100 without overflowing for any non-negative total.
std::int64_t percentOf(std::int64_t total, int percent) {
    return total / 100 * percent + total % 100 * percent / 100;
}

// How many entries the tool's output names as tested.
std::int64_t testedByTool(const SevenZipOutcome &outcome) {
    return std::ranges::count_if(sevenZipOutput::visibleLines(outcome.output), sevenZipOutput::isEchoedName);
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
                                 .totalEntries = listing.tree.fileCount(),
                                 .currentEntryName = reading.currentEntryName});
        };
    }
    const auto outcome = driver.test(source, password, toolProgress);
    const auto error = ErrorClassifier::classify(outcome, contextOf(source, password));
    const std::int64_t checked = listedCount(listing);
    if (!error) {
        return {testedByTool(outcome) == 0 ? 0 : checked, {}};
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

bool someUndecodable(const std::vector<EntryFailure> &failures) {
    return std::ranges::any_of(failures, [](const EntryFailure &failure) {
        return std::holds_alternative<ArchiveError::UnsupportedMethod>(failure.error.payload());
    });
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TestResult TestOperation::run(const ArchiveSource &source, const ListResult &listing,
                              const std::optional<std::string> &password, const ProgressCallback &progress,
                              const ExecutionPlan &execution, SevenZipDriver &sevenZip) {
    const auto start = Clock::now();
    const auto finished = [&](std::int64_t checked, std::vector<EntryFailure> failures, EngineID engine) {
        // Whatever road it took, a test that checked nothing of an archive holding entries vouches for none of them.
        if (checked == 0 && listedCount(listing) > 0) {
            Log::engine().error(fmt::format("The test checked none of the {} listed entries", listedCount(listing)));
            throw ArchiveError::damaged(DamageReason::truncated);
        }
        return TestResult{.checkedEntries = checked,
                          .failures = std::move(failures),
                          .engine = engine,
                          .duration = secondsSince(start)};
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
    const auto withLibarchive = [&] {
        return finished(listedCount(listing), testWithLibarchive(source, listing, password, progress, execution),
                        EngineID::libarchive);
    };
    if (listing.engine == EngineID::sevenZip) {
        return withTool();
    }
    if (route.primary == EngineID::sevenZip) {
        // A tool that cannot open an archive that libarchive listed (one built without the format's codec) leaves
        // it to libarchive, which fails the entries it cannot decrypt.
        try {
            return withTool();
        } catch (const ArchiveError &error) {
            if (!std::holds_alternative<ArchiveError::UnsupportedFormat>(error.payload())) {
                throw;
            }
            Log::engine().info("7zz cannot open the archive; testing with libarchive");
        }
        return withLibarchive();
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
        try {
            return withTool();
        } catch (const ArchiveError &fallbackError) {
            throw EngineRouter::toldAfterFallback(error, fallbackError);
        }
    }
    if (fallbackAllowed && EngineRouter::shouldRetry(failures, listing.tree)) {
        Log::engine().info("libarchive cannot decode some entries; testing with 7zz");
        return withTool();
    }
    return finished(listedCount(listing), std::move(failures), EngineID::libarchive);
}

namespace {

bool testsInOneRead(const ArchiveSource &source, std::optional<ArchiveFormat> format) {
    return !source.volumeSet && source.urls.size() == 1 && format && entrystream::isEntryStream(*format) &&
           EngineRouter::route({.format = format, .operation = EngineOperationKind::test, .encrypted = false})
                   .primary == EngineID::libarchive;
}

} // namespace

bool TestOperation::testsWithoutListing(const ArchiveSource &source) {
    return testsInOneRead(source, source.formatByName());
}

std::optional<TestOperation::Whole> TestOperation::runUnlisted(const ArchiveSource &source,
                                                              const std::optional<std::string> &password,
                                                              const ProgressCallback &progress) {
    const auto start = Clock::now();
    if (source.volumeSet || source.urls.size() != 1) {
        return std::nullopt;
    }
    source.requireContent();
    const auto format = source.detectFormat();
    if (!testsInOneRead(source, format)) {
        return std::nullopt;
    }
    const auto route =
        EngineRouter::route({.format = format, .operation = EngineOperationKind::test, .encrypted = false});
    const bool fallbackAllowed = route.fallback.has_value();

    EntryListBuilder learnt;
    std::vector<EntryFailure> failures;
    try {
        failures = testShare(source, {.learnt = &learnt}, password, {IndexRange{}, progress});
    } catch (const ForeignNameMet &) {
        Log::engine().info("The archive has names that are not UTF-8; it is listed before it is tested");
        return std::nullopt;
    } catch (const ArchiveError &error) {
        if (!fallbackAllowed || !EngineRouter::shouldRetry(error)) {
            throw;
        }
        return std::nullopt;
    }
    if (fallbackAllowed && someUndecodable(failures)) {
        return std::nullopt;
    }
    ListResult listing{.source = source,
                       .format = format,
                       .engineFormatName = {},
                       .tree = EntryTree(std::move(learnt).finish(NameEncoding::utf8)),
                       .encoding = NameEncoding::utf8,
                       .encodingVerdict = {},
                       .hasEncryptedEntries = false,
                       .engine = EngineID::libarchive};
    TestResult result{.checkedEntries = listedCount(listing),
                      .failures = std::move(failures),
                      .engine = EngineID::libarchive,
                      .duration = secondsSince(start)};
    return Whole{std::move(listing), std::move(result)};
}

} // namespace kestro
