/*
 * Chooses the engine that runs an operation and judges, once it has failed, whether another
 * attempt is worthwhile. `route` yields a first engine and, for some reads, a fallback. The
 * `shouldRetry` overloads then look at what went wrong, and `toldAfterFallback` picks the error to
 * report when both attempts failed. Nothing is kept between calls, so the caller carries the
 * decision and the errors from one step to the next.
 */
#include "KestroEngine/EngineRouter.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace kestro {

namespace {

// An absent format matches no candidate.
bool isOneOf(std::optional<ArchiveFormat> format, std::initializer_list<ArchiveFormat> candidates) {
    return format && std::find(candidates.begin(), candidates.end(), *format) != candidates.end();
}

EngineRouter::Decision routeCreate(const EngineRouter::Query &query) {
    if (query.format == ArchiveFormat::sevenZip) {
        return {EngineID::sevenZip, std::nullopt};
    }
    // These needs move only a zip to the tool: a tar with `volumes` set still goes to libarchive,
    // as does a zip with another encryption method.
    const bool needsTool = query.advanced || query.volumes || query.encryption == EncryptionMethod::aes256 ||
                           query.parallelFiles;
    if (query.format == ArchiveFormat::zip && needsTool) {
        return {EngineID::sevenZip, std::nullopt};
    }
    return {EngineID::libarchive, std::nullopt};
}

EngineRouter::Decision routeRead(const EngineRouter::Query &query) {
    using enum ArchiveFormat;
    // Encrypted zips are not listed here: they fall through to the next case and start with
    // libarchive.
    if (query.encrypted && isOneOf(query.format, {rar, rar5, sevenZip})) {
        return {EngineID::sevenZip, std::nullopt};
    }
    if (!query.format || isOneOf(query.format, {zip, zipx, rar, rar5, sevenZip})) {
        return {EngineID::libarchive, EngineID::sevenZip};
    }
    return {EngineID::libarchive, std::nullopt};
}

} // namespace

EngineRouter::Decision EngineRouter::route(const Query &query) {
    return query.operation == EngineOperationKind::create ? routeCreate(query) : routeRead(query);
}

bool EngineRouter::shouldRetry(const ArchiveError &after) {
    const auto &payload = after.payload();
    if (std::holds_alternative<ArchiveError::UnsupportedFormat>(payload) ||
        std::holds_alternative<ArchiveError::UnsupportedMethod>(payload)) {
        return true;
    }
    // A worker that could not be confined is no reason to hand the archive to the tool, which runs unconfined.
    const auto *engineFailure = std::get_if<ArchiveError::EngineFailed>(&payload);
    // A failure of the 7-Zip engine itself is never retried.
    return engineFailure && engineFailure->engine == EngineID::libarchive && !engineFailure->refusedConfinement();
}

bool EngineRouter::shouldRetry(const JobResult &after) {
    return std::ranges::any_of(after.failures, [](const EntryFailure &failure) {
        return std::holds_alternative<ArchiveError::UnsupportedMethod>(failure.error.payload());
    });
}

// A fallback that merely fails to recognise the format says less than the first error, so the
// first is told instead.
ArchiveError EngineRouter::toldAfterFallback(const ArchiveError &first, const ArchiveError &fallback) {
    using Unreadable = ArchiveError::UnsupportedFormat;
    if (!std::holds_alternative<Unreadable>(fallback.payload()) || std::holds_alternative<Unreadable>(first.payload())) {
        return fallback;
    }
    if (std::holds_alternative<ArchiveError::EngineFailed>(first.payload())) {
        return ArchiveError::damaged(DamageReason::headerCorrupt);
    }
    return first;
}

bool EngineRouter::shouldRetry(std::span<const EntryFailure> failures, const EntryTree &listed) {
    if (failures.empty()) {
        return false;
    }
    std::unordered_set<std::string_view> encrypted;
    for (const auto &entry : listed.entries()) {
        if (entry.isEncrypted) {
            encrypted.insert(entry.path.path());
        }
    }
    // Entries are matched by name alone: if two share a name and one is encrypted, a failure of
    // either asks for a retry.
    return std::ranges::any_of(failures, [&encrypted](const EntryFailure &failure) {
        return std::holds_alternative<ArchiveError::UnsupportedMethod>(failure.error.payload()) ||
               encrypted.contains(failure.entryName.str());
    });
}

} // namespace kestro
