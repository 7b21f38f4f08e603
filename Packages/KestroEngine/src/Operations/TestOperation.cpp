#include "KestroEngine/TestOperation.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"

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
std::string displayName(const RawEntry &header, const std::unordered_map<std::int64_t, std::string> &listedNames) {
    if (const auto found = listedNames.find(header.index); found != listedNames.end()) {
        return found->second;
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

std::vector<EntryFailure> testWithLibarchive(const ArchiveSource &source, const ListResult &listing,
                                             const std::optional<std::string> &password,
                                             const TestOperation::ProgressCallback &progress) {
    const auto context = contextOf(source, password);
    const auto format = source.detectFormat();
    std::optional<LibarchiveReader> reader;
    try {
        // Only the lengths of the data cross from the worker: the test keeps nothing of it.
        reader.emplace(LibarchiveReader::counting(source.urls, password, format && isSingleStream(*format)));
    } catch (const LibarchiveFailure &failure) {
        throw ErrorClassifier::classify(failure, context);
    }

    std::unordered_map<std::int64_t, std::string> listedNames;
    for (const auto &entry : listing.tree.entries()) {
        listedNames.try_emplace(entry.index, entry.path.path());
    }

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
        if (!header) {
            return failures;
        }
        const std::string name = displayName(*header, listedNames);
        try {
            const std::int64_t entryStart = bytesRead;
            const std::int64_t length = reader->countData([&](std::int64_t entryBytes) {
                bytesRead = entryStart + entryBytes;
                JobControl::checkpointArchive();
            });
            bytesRead = entryStart + length;
        } catch (const LibarchiveFailure &failure) {
            // This entry's encryption says nothing about the headers and entries after it.
            auto entryContext = context;
            entryContext.entryIsEncrypted = header->isDataEncrypted;
            auto error = ErrorClassifier::classify(failure, entryContext);
            if (error.abortsWholeJob()) {
                throw error;
            }
            failures.push_back({name, std::move(error)});
        }
        ++handled;
        if (progress) {
            progress(JobProgress{.completedBytes = bytesRead,
                                 .totalBytes = listing.tree.totalSize(),
                                 .completedEntries = handled,
                                 .totalEntries = listedCount(listing),
                                 .currentEntryName = lastComponent(name)});
        }
        JobControl::checkpointArchive();
    }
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
        const auto encryptedFiles = std::ranges::count_if(listing.tree.entries(), [](const ArchiveEntry &entry) {
            return entry.isEncrypted && !entry.isDirectory;
        });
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
                              SevenZipDriver &sevenZip) {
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
    const auto route = EngineRouter::route(
        {.format = listing.format, .operation = EngineOperationKind::test, .encrypted = listing.hasEncryptedEntries});
    if (route.primary == EngineID::sevenZip || listing.engine == EngineID::sevenZip) {
        return withTool();
    }
    const bool fallbackAllowed = route.fallback.has_value();

    std::vector<EntryFailure> failures;
    try {
        failures = testWithLibarchive(source, listing, password, progress);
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
