/*
 * Reads an archive's entry list and reports how it was read: engine, code page, format and the
 * identity of the file on disk. `run` checks the source and hands it to `listEither`, which tries
 * libarchive and turns to the 7-Zip tool only when the router names a fallback and judges the
 * error worth a retry. Both ways end in an `EntryTree` inside a `ListResult`, but only the
 * libarchive one has to choose a code page for the names. `run` adds the file's identity at the
 * end, if reading did not overlap a change.
 */
#include "KestroEngine/ListOperation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/EngineRouter.h"
#include "KestroEngine/LibarchiveDriver.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut and not rounded: 1.9 ms gives 1. The steady clock keeps the figure right
// when the system time is set during a listing.
long long elapsedMilliseconds(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The names' code page: forced by the caller, or the detector's verdict on the names that are not UTF-8 unless
// that is ambiguous.
std::pair<NameEncoding, EncodingDetector::Verdict> chooseEncoding(const EntryListBuilder &entries,
                                                                  std::optional<NameEncoding> encodingOverride,
                                                                  std::span<const NameEncoding> candidates) {
    // A forced code page is taken without a look at the names. The verdict is filled in by hand so
    // that the caller gets one either way.
    if (encodingOverride) {
        return {*encodingOverride, {*encodingOverride, 1.0, false, false}};
    }
    const auto verdict = EncodingDetector::detect(entries.foreignNames(), candidates);
    // An ambiguous verdict is not acted on: the names are finished as UTF-8. The verdict is still
    // returned beside that choice, so the result shows what the detector found.
    return {verdict.isAmbiguous ? NameEncoding::utf8 : verdict.encoding, verdict};
}

// `format` is what detection found and is only carried into the result, while `engineFormatName`
// is what the reader itself reports. Errors pass through to `listEither`, which decides about a
// retry.
ListResult listWithLibarchive(const ArchiveSource &source, std::optional<ArchiveFormat> format,
                              const std::optional<std::string> &password, std::optional<NameEncoding> encodingOverride,
                              std::span<const NameEncoding> candidates) {
    const auto start = Clock::now();
    auto listing = LibarchiveDriver::readListing(source, password);
    // The code page must be settled while the entries are still in the builder, since the next
    // line moves them out of it.
    const auto [encoding, verdict] = chooseEncoding(listing.entries, encodingOverride, candidates);
    EntryTree tree(std::move(listing.entries).finish(encoding));
    // Logged before the result is built, because `formatName` and `tree` are moved into it below.
    Log::archive().info(
        fmt::format("Listed {} via {} format={} entries={} encoding={} in {}ms", Log::fileToken(source.primaryURL()),
                    listing.fromZipDirectory ? "zip central directory" : "libarchive", listing.formatName,
                    tree.entries().size(), rawValue(encoding), elapsedMilliseconds(start)));
    // Read now because the initializers below run in order: by the time `hasEncryptedEntries` is
    // set, `tree` has been moved from.
    const bool encrypted = tree.encryptedCount() > 0;
    return ListResult{.source = source,
                      .format = format,
                      .engineFormatName = std::move(listing.formatName),
                      .tree = std::move(tree),
                      .encoding = encoding,
                      .encodingVerdict = verdict,
                      .hasEncryptedEntries = encrypted,
                      .engine = EngineID::libarchive,
                      .steppedOverDamage = listing.steppedOverDamage};
}

// The tool decodes names itself, so its listing is UTF-8 whatever the caller asked for.
ListResult listWithSevenZip(const ArchiveSource &source, std::optional<ArchiveFormat> format,
                            const std::optional<std::string> &password, SevenZipDriver &driver) {
    const auto start = Clock::now();
    auto listing = driver.list(source, password);
    EntryTree tree(std::move(listing.entries));
    Log::archive().info(fmt::format("Listed {} via 7zz format={} entries={} in {}ms",
                                    Log::fileToken(source.primaryURL()), listing.formatName, tree.entries().size(),
                                    elapsedMilliseconds(start)));
    const bool encrypted =
        std::ranges::any_of(tree.entries(), [](const ArchiveEntry &entry) { return entry.isEncrypted; });
    // No detector ran, so the verdict is a fixed one that agrees with `encoding`. Hard links are
    // filled in on this path alone.
    return ListResult{.source = source,
                      .format = format,
                      .engineFormatName = std::move(listing.formatName),
                      .tree = std::move(tree),
                      .encoding = NameEncoding::utf8,
                      .encodingVerdict = {NameEncoding::utf8, 1.0, false, false},
                      .hasEncryptedEntries = encrypted,
                      .engine = EngineID::sevenZip,
                      .hardLinks = std::move(listing.hardLinks)};
}

// Through libarchive, or the 7-Zip tool where libarchive cannot read a format that the tool may.
ListResult listEither(const ArchiveSource &source, const std::optional<std::string> &password,
                      std::optional<NameEncoding> encodingOverride, std::span<const NameEncoding> candidates,
                      SevenZipDriver &sevenZip) {
    const auto format = source.detectFormat();
    // Asked before the attempt, so that the handler below needs only a flag. Without a fallback
    // for the format, libarchive's error is final.
    const bool fallbackAllowed =
        EngineRouter::route({.format = format, .operation = EngineOperationKind::list}).fallback.has_value();
    try {
        return listWithLibarchive(source, format, password, encodingOverride, candidates);
    } catch (const ArchiveError &error) {
        // Both conditions are needed. With a fallback but an error not worth a retry, the tool is
        // never started and the caller gets libarchive's own error unchanged.
        if (!fallbackAllowed || !EngineRouter::shouldRetry(error)) {
            throw;
        }
        Log::engine().info(fmt::format("libarchive listing failed ({}); retrying with 7zz", error.caseName()));
        try {
            return listWithSevenZip(source, format, password, sevenZip);
        } catch (const ArchiveError &fallbackError) {
            // When both engines fail, the error to tell is worked out from the two, so the tool's
            // later failure does not simply hide the first.
            throw EngineRouter::toldAfterFallback(error, fallbackError);
        }
    }
}

} // namespace

ListResult ListOperation::run(const ArchiveSource &source, const std::optional<std::string> &password,
                              std::optional<NameEncoding> encodingOverride, std::span<const NameEncoding> candidates,
                              SevenZipDriver &sevenZip) {
    // An incomplete set is refused before any reading, with the missing volumes named in the
    // error. A source without a volume set passes.
    if (source.volumeSet && !source.volumeSet->isComplete()) {
        throw ArchiveError::missingVolume(source.volumeSet->missing);
    }
    const std::string primaryPath = source.primaryURL().path();
    std::error_code ignored;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // absent and ends as `notFound` too.
    if (!std::filesystem::exists(primaryPath, ignored)) {
        throw ArchiveError::notFound(primaryPath);
    }
    source.requireContent();
    // Taken before the engines open the file, so that a change at any point of the reading shows
    // in the comparison below.
    const auto fileBefore = ArchiveFileIdentity::of(primaryPath);
    auto listing = listEither(source, password, encodingOverride, candidates, sevenZip);
    // If the two differ, the entries may describe either state of the file, so no identity is
    // recorded. `ListResult::fileChanged` then has nothing to compare with and answers false.
    if (ArchiveFileIdentity::of(primaryPath) == fileBefore) {
        listing.file = fileBefore;
    }
    return listing;
}

} // namespace kestro
