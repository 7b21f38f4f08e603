/*
 * Turns the outcome of a 7-Zip run into an ArchiveError, or into none when the run succeeded. The
 * exit status settles time-outs, cancels and success first; only then are the tool's messages
 * searched for known phrases, with the raw output's tail as the last resort. Separate readers pull
 * per-entry failures and the warnings of a create run out of the same text. The phrase search
 * works on text stripped of names, whereas the names for the errors come from the full output.
 */
#include <set>

#include "ErrorNeedles.h"
#include "KestroEngine/ErrorClassifier.h"
#include "SevenZip/SevenZipOutputText.h"

namespace kestro {

namespace {

using needles::containsAny;

constexpr std::string_view fieldSeparator = " : ";
constexpr std::size_t detailLength = 2000;

std::string_view trimmingBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at line feeds into views of the caller's text, which must outlive them. Text ending in a
// line feed yields a final empty line when `keepEmpty` is set.
std::vector<std::string_view> lines(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> result;
    while (true) {
        const auto lineFeed = text.find('\n');
        const auto line = text.substr(0, lineFeed);
        if (keepEmpty || !line.empty()) {
            result.push_back(line);
        }
        if (lineFeed == std::string_view::npos) {
            return result;
        }
        text.remove_prefix(lineFeed + 1);
    }
}

// Yields at least one field, so callers may use front() freely: "a : b : c" gives three, and text
// without a separator gives itself.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    for (auto split = text.find(fieldSeparator); split != std::string_view::npos; split = text.find(fieldSeparator)) {
        parts.push_back(text.substr(0, split));
        text.remove_prefix(split + fieldSeparator.size());
    }
    parts.push_back(text);
    return parts;
}

// Undoes the split for a range of fields, so that a name or reason which itself holds " : " comes
// back whole.
std::string joinedFields(std::vector<std::string_view>::const_iterator first,
                         std::vector<std::string_view>::const_iterator last) {
    std::string joined;
    for (auto part = first; part != last; ++part) {
        if (part != first) {
            joined += fieldSeparator;
        }
        joined += *part;
    }
    return joined;
}

std::vector<std::string> missingVolumeNames(std::string_view output, const ClassificationContext &context) {
    constexpr std::string_view marker = "Missing volume : ";
    // The set drops a volume that the tool reports twice and returns the names in sorted order.
    std::set<std::string> names;
    for (const auto line : sevenZipOutput::visibleLines(output)) {
        if (sevenZipOutput::isEchoedName(line)) {
            continue;
        }
        if (const auto found = line.find(marker); found != std::string_view::npos) {
            names.emplace(trimmingBlanks(line.substr(found + marker.size())));
        }
    }
    if (!names.empty()) {
        return {names.begin(), names.end()};
    }
    // With no name in the output, the volumes already known to be missing from the context's set
    // are used.
    return context.volumeSet ? context.volumeSet->missing : std::vector<std::string>{};
}

// Tests phrases from the most telling to the most general and returns at the first match, so the
// order of the checks is part of the result. Returns nothing when no phrase is known.
std::optional<ArchiveError> classifyMessages(const SevenZipOutcome &outcome, const ClassificationContext &context) {
    // Warnings are left out here, so the entry blamed is the first one with an error; without one,
    // errors that need a name get the archive's file name.
    const auto failures = ErrorClassifier::entryFailures(outcome.output, false);
    const auto firstEntry = failures.empty() ? std::nullopt : std::optional(failures.front().name);
    const std::string entryOrFile = firstEntry.value_or(context.fileName);
    // A missing volume can look like damage, so a set known to be incomplete takes precedence.
    // This reads `volumeSet`, and so relies on volumeSetIsIncomplete() being true only when there
    // is one.
    const auto damagedUnlessVolumesMissing = [&](ArchiveError damage) {
        return context.volumeSetIsIncomplete() ? ArchiveError::missingVolume(context.volumeSet->missing) : damage;
    };
    // Names are removed first, so that an entry called "CRC Failed.txt" cannot match a phrase
    // below.
    const std::string messages = sevenZipOutput::messageText(outcome.output, context.fileName);
    const std::string_view output = messages;

    // Must come before the "Data Error" check, since "Data Error in encrypted file" contains that
    // phrase too and would be reported as a checksum mismatch.
    if (containsAny(output, {"Wrong password", "Cannot open encrypted archive", "Data Error in encrypted file"})) {
        return context.passwordProvided ? ArchiveError::wrongPassword(firstEntry)
                                        : ArchiveError::passwordRequired(firstEntry);
    }
    if (containsAny(output, {"Missing volume"})) {
        // Takes the full output, because `messages` no longer holds the volume names.
        return ArchiveError::missingVolume(missingVolumeNames(outcome.output, context));
    }
    if (containsAny(output, {"Unexpected end of archive", "Unexpected end of data"})) {
        return damagedUnlessVolumesMissing(ArchiveError::damaged(DamageReason::unexpectedEOF));
    }
    if (containsAny(output, {"Is not archive", "Can not open the file as archive", "Cannot open the file as archive"})) {
        return ArchiveError::unsupportedFormat(context.fileName);
    }
    // The bracket tells the cases apart: "Cannot open the file as [zip] archive" lacks the phrase
    // "as archive" tested above, so it counts as a corrupt header and not as an unsupported
    // format.
    if (containsAny(output, {"Headers Error", "Cannot open the file as ["})) {
        return ArchiveError::damaged(DamageReason::headerCorrupt);
    }
    if (containsAny(output, {"Unsupported Method"})) {
        return ArchiveError::unsupportedMethod("7zz: Unsupported Method");
    }
    if (containsAny(output, {"CRC Failed"})) {
        return ArchiveError::crcMismatch(entryOrFile);
    }
    if (containsAny(output, {"Data Error"})) {
        return damagedUnlessVolumesMissing(ArchiveError::crcMismatch(entryOrFile));
    }
    if (containsAny(output, {"Cannot create output directory", "Can not open output file"})) {
        return ArchiveError::permissionDenied(entryOrFile);
    }
    if (containsAny(output, {"Access denied", "Permission denied"})) {
        // Confined, the tool was refused a piece of the archive that the program did not find: it could not read on.
        return outcome.confined ? damagedUnlessVolumesMissing(ArchiveError::damaged(DamageReason::unexpectedEOF))
                                : ArchiveError::permissionDenied(entryOrFile);
    }
    if (containsAny(output, {"No such file or directory"})) {
        return ArchiveError::notFound(entryOrFile);
    }
    if (containsAny(output, {"The process cannot access the file", "Resource busy"})) {
        return ArchiveError::fileBusy(entryOrFile);
    }
    return std::nullopt;
}

} // namespace

std::optional<ArchiveError> ErrorClassifier::classify(const SevenZipOutcome &outcome,
                                                      const ClassificationContext &context) {
    // The tool answers the stop that a time-out sends as it answers a cancel, with status 255.
    if (outcome.timedOut) {
        return ArchiveError::engineFailed(EngineID::sevenZip, outcome.exitCode, "timed out");
    }
    if (outcome.exitCode == 255) {
        return ArchiveError::cancelled();
    }
    // Success outranks the text: warnings printed by a run that ended with 0 are not turned into
    // an error here.
    if (outcome.exitCode == 0) {
        return std::nullopt;
    }
    if (auto recognised = classifyMessages(outcome, context)) {
        return recognised;
    }
    // Reached only when no message was recognised, so a more precise error wins over the bare
    // status.
    if (outcome.exitCode == 8) {
        return ArchiveError::engineFailed(EngineID::sevenZip, 8, "out of memory");
    }
    const std::string_view output = outcome.output;
    // Keeps the end of long output: of 5000 bytes, the last 2000 remain, starting at offset 3000.
    const auto tail = output.size() > detailLength ? output.substr(output.size() - detailLength) : output;
    return ArchiveError::engineFailed(EngineID::sevenZip, outcome.exitCode, std::string(tail));
}

// Reads "ERROR: CRC Failed : docs/a.txt" as the reason "CRC Failed" and the name "docs/a.txt".
// Failures keep the order of the output, which classifyMessages relies on when it takes the first.
std::vector<ErrorClassifier::EntryFailure> ErrorClassifier::entryFailures(std::string_view output,
                                                                          bool includeWarnings) {
    std::vector<EntryFailure> failures;
    // Only a line that begins with the marker is the tool's: an echoed name ("- ERROR: x") is not.
    for (const auto line : sevenZipOutput::visibleLines(output)) {
        std::string_view marker = "ERROR: ";
        if (!line.starts_with(marker)) {
            marker = "WARNING: ";
            if (!includeWarnings || !line.starts_with(marker)) {
                continue;
            }
        }
        const auto parts = fields(line.substr(marker.size()));
        // A line without a separator, such as "ERROR: Headers Error", names no entry and is passed
        // over.
        if (parts.size() < 2) {
            continue;
        }
        const std::string name(trimmingBlanks(joinedFields(parts.begin() + 1, parts.end())));
        if (name.empty()) {
            continue;
        }
        failures.push_back({std::string(trimmingBlanks(parts.front())), name});
    }
    return failures;
}

// Collects lines only between a warnings heading and the next dashed line; a later heading opens a
// new block. Here the file comes first and the reason after it, the reverse of an "ERROR: " line.
std::vector<ErrorClassifier::CreateWarning> ErrorClassifier::createWarnings(std::string_view output) {
    std::vector<CreateWarning> warnings;
    bool inBlock = false;
    for (const auto rawLine : lines(output, true)) {
        const auto line = trimmingBlanks(rawLine);
        if (line.ends_with("WARNINGS for files:") || line.ends_with("WARNINGS for files and folders:")) {
            inBlock = true;
            continue;
        }
        if (!inBlock) {
            continue;
        }
        if (line.starts_with("----")) {
            inBlock = false;
            continue;
        }
        const auto parts = fields(line);
        if (!line.empty() && parts.size() >= 2) {
            // Everything after the first separator is the reason: "a.txt : x : y" gives "a.txt"
            // and "x : y".
            warnings.push_back({std::string(parts.front()), joinedFields(parts.begin() + 1, parts.end())});
        }
    }
    return warnings;
}

ArchiveError ErrorClassifier::classifySevenZipCreateReason(std::string_view reason, const std::string &path) {
    using needles::containsIgnoringCase;
    if (containsAny(reason, {"permission denied", "access denied", "operation not permitted"})) {
        return ArchiveError::permissionDenied(path);
    }
    if (containsIgnoringCase(reason, "no such file")) {
        return ArchiveError::notFound(path);
    }
    if (containsIgnoringCase(reason, "busy")) {
        return ArchiveError::fileBusy(path);
    }
    // This function receives no exit status, so an unknown reason is reported under status 1 with
    // its text kept whole.
    return ArchiveError::engineFailed(EngineID::sevenZip, 1, std::string(reason));
}

} // namespace kestro
