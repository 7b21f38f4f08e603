/*
 * Turns a job's result into the texts and rows that a report shows. The constructor takes the
 * result over; after that the const methods read the same stored data and compute their output
 * afresh, so they can be called in whatever order. The report kind picks the title and subtitle
 * keys and decides whether retry and reveal are offered, while the rows and the diagnostics text
 * do not depend on it. The detail message is built from a single row and needs no report object.
 */
#include "Features/Extract/ResultReportContent.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "KestroCore/L10n.h"

namespace kestro {

namespace {

// The count the Task Center shows for the same job; renames and the user's own skips are no problems.
std::string countedTitle(const JobResult &result, const std::string &archiveName, const char *problemsKey,
                         const char *renamedKey, const char *doneKey) {
    // The first match wins: with 2 problems and 3 renames the title uses problemsKey with the
    // count 2 and leaves the renames out.
    if (const auto problems = result.problemCount(); problems > 0) {
        return L10n::format(problemsKey, {archiveName, problems});
    }
    if (!result.renamed.empty()) {
        return L10n::format(renamedKey, {archiveName, std::ssize(result.renamed)});
    }
    return L10n::format(doneKey, {archiveName});
}

} // namespace

ResultReportContent::ResultReportContent(std::string archiveName, JobResult result, Url destination,
                                         ResultReportKind kind)
    : archiveName_(std::move(archiveName)), result_(std::move(result)), destination_(std::move(destination)),
      kind_(kind) {}

// Builds the table in a fixed order: failures, skips, renames, then old items kept beside. The
// stored result does not change, so an id taken from one call finds its row again in a later one.
std::vector<ResultReportContent::Row> ResultReportContent::rows() const {
    std::vector<Row> rows;
    for (const EntryFailure &failure : result_.failures) {
        std::string reason = failure.error.failureReason();
        // An error without a reason text is shown by its case name instead.
        if (reason.empty()) {
            reason = std::string(failure.error.caseName());
        }
        rows.push_back({"f:" + failure.entryName.str(), failure.entryName, std::move(reason),
                        failure.error.recoverySuggestion(), false, failure.error});
    }
    for (const EntrySkip &skip : result_.skipped) {
        // An entry that both failed and was skipped is listed once, as the failure, because that
        // row carries the error with its suggestion and diagnostics.
        const bool alsoFailed = std::ranges::any_of(
            result_.failures, [&](const EntryFailure &failure) { return failure.entryName == skip.entryName; });
        if (alsoFailed) {
            continue;
        }
        // The skip reason's raw value completes the localisation key, so a new reason needs a
        // matching report.skipped entry in the tables.
        rows.push_back({"s:" + skip.entryName, skip.entryName,
                        L10n::string("report.skipped." + std::string(rawValue(skip.reason))), "", true, std::nullopt});
    }
    // The row is named after the old name and its reason text gives the new one. Marking it as
    // skipped is what keeps the failure icon off it in the table.
    for (const EntryRename &rename : result_.renamed) {
        rows.push_back(
            {"r:" + rename.from, rename.from, L10n::format("report.renamed %@", {rename.to}), "", true, std::nullopt});
    }
    for (const EntryRename &kept : result_.keptBeside) {
        rows.push_back({"k:" + kept.from, kept.from, L10n::format("report.keptBeside %@", {kept.to}),
                        L10n::string("report.keptBeside.suggestion"), true, std::nullopt});
    }
    return rows;
}

std::string ResultReportContent::title() const {
    const auto failures = static_cast<std::int64_t>(result_.failures.size());
    switch (kind_) {
    case ResultReportKind::extract:
        // Asked first, so an extraction that skipped everything gets its own title whatever
        // countedTitle would choose.
        if (result_.skippedEverything()) {
            return L10n::format("report.title.skipped %@", {archiveName_});
        }
        return countedTitle(result_, archiveName_, "report.title.partial %@ %lld", "report.title.renamed %@ %lld",
                            "report.title.extracted %@");
    case ResultReportKind::create:
        return countedTitle(result_, archiveName_, "report.title.create %@ %lld", "report.title.create.renamed %@ %lld",
                            "report.title.created %@");
    case ResultReportKind::batch:
        // With 5 entries done and 2 failures this passes 5, 7 and 2: the total is the sum of the
        // two, and the skipped list is not added in.
        return L10n::format("report.title.batch %lld %lld %lld",
                            {result_.succeededEntries, result_.succeededEntries + failures, failures});
    case ResultReportKind::test:
        return L10n::format("report.title.test %@ %lld", {archiveName_, failures});
    }
    // Reached when kind_ matches no case. Having no default case lets the compiler warn about an
    // enumerator without a title.
    return {};
}

std::string ResultReportContent::subtitle() const {
    switch (kind_) {
    case ResultReportKind::extract:
        return L10n::format(result_.skippedEverything() ? "report.subtitle.skipped %@" : "report.subtitle.rest %@",
                            {destination_.lastPathComponent()});
    case ResultReportKind::create:
        return L10n::string("report.subtitle.create");
    case ResultReportKind::batch:
        return L10n::string("report.subtitle.batch");
    case ResultReportKind::test:
        return L10n::string("report.subtitle.test");
    }
    return {};
}

// Having failures is not enough: at least one of them must be retryable.
bool ResultReportContent::offersRetry() const {
    return kind_ == ResultReportKind::extract && !result_.retryableFailures().empty();
}

bool ResultReportContent::offersReveal() const {
    return kind_ != ResultReportKind::test;
}

std::string ResultReportContent::diagnosticsText() const {
    std::string text;
    for (const EntryFailure &failure : result_.failures) {
        // The ": " added for the first failure makes the text non-empty even if its name is empty,
        // so lines are parted correctly and no newline follows the last one.
        if (!text.empty()) {
            text += '\n';
        }
        text += failure.entryName.str() + ": " + failure.error.diagnostics();
    }
    return text;
}

std::string ResultReportContent::detailMessage(const Row &row) {
    std::string message;
    const auto append = [&](const std::string &part) {
        if (part.empty()) {
            return;
        }
        // The gap goes in before a part that follows another. A reason and diagnostics without a
        // suggestion thus give the reason, one blank line and the diagnostics.
        if (!message.empty()) {
            message += "\n\n";
        }
        message += part;
    };
    append(row.reason);
    append(row.suggestion);
    // rows() sets an error on failures alone; the other rows end with their suggestion.
    if (row.error) {
        append(row.error->diagnostics());
    }
    return message;
}

} // namespace kestro
