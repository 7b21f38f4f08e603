/*
 * Draws conclusions from the lists a finished job has gathered: whether all went well, how many
 * problems to report, whether everything was left out by choice, and which failures deserve
 * another try. Nothing is cached, and skippedEverything relies on problemCount, so a new kind of
 * problem changes both answers.
 */
#include "KestroCore/JobResult.h"

#include <algorithm>
#include <iterator>

namespace kestro {

namespace {

// An alternative not listed here counts as final, so a new error kind is not retried until it is
// added.
bool isRetryable(const ArchiveError &error) {
    const auto &payload = error.payload();
    return std::holds_alternative<ArchiveError::CrcMismatch>(payload) ||
           std::holds_alternative<ArchiveError::PermissionDenied>(payload) ||
           std::holds_alternative<ArchiveError::FileBusy>(payload) ||
           std::holds_alternative<ArchiveError::EngineFailed>(payload);
}

} // namespace

// Stricter than a problem count of zero: a renamed entry or a skip the user chose also spoils it.
bool JobResult::isCompleteSuccess() const {
    const bool verificationFailed = verification && verification->isFailed();
    return failures.empty() && skipped.empty() && renamed.empty() && keptBeside.empty() && !verificationFailed;
}

std::int64_t JobResult::problemCount() const {
    const auto leftOutByItself = [&](const EntrySkip &skip) {
        const bool chosen =
            skip.reason == EntrySkip::Reason::userSkipped || skip.reason == EntrySkip::Reason::conflictSkipped;
        // An item that failed and was left out is one problem.
        const bool alsoFailed = std::ranges::any_of(
            failures, [&](const EntryFailure &failure) { return failure.entryName == skip.entryName; });
        return !chosen && !alsoFailed;
    };
    // Failures for a.txt and b.txt, a skip of a.txt and a userSkipped c.txt make 2.
    return std::ssize(failures) + std::ranges::count_if(skipped, leftOutByItself) + std::ssize(keptBeside);
}

bool JobResult::skippedEverything() const {
    return outputURLs.empty() && !skipped.empty() && problemCount() == 0;
}

std::vector<EntryFailure> JobResult::retryableFailures() const {
    std::vector<EntryFailure> retryable;
    std::ranges::copy_if(failures, std::back_inserter(retryable),
                         [](const EntryFailure &failure) { return isRetryable(failure.error); });
    return retryable;
}

} // namespace kestro
