#include "KestroCore/JobResult.h"

#include <algorithm>
#include <iterator>

namespace kestro {

namespace {

bool isRetryable(const ArchiveError &error) {
    const auto &payload = error.payload();
    return std::holds_alternative<ArchiveError::CrcMismatch>(payload) ||
           std::holds_alternative<ArchiveError::PermissionDenied>(payload) ||
           std::holds_alternative<ArchiveError::FileBusy>(payload) ||
           std::holds_alternative<ArchiveError::EngineFailed>(payload);
}

} // namespace

bool JobResult::isCompleteSuccess() const {
    const bool verificationFailed = verification && verification->isFailed();
    return failures.empty() && skipped.empty() && renamed.empty() && keptBeside.empty() && !verificationFailed;
}

std::vector<EntryFailure> JobResult::retryableFailures() const {
    std::vector<EntryFailure> retryable;
    std::ranges::copy_if(failures, std::back_inserter(retryable),
                         [](const EntryFailure &failure) { return isRetryable(failure.error); });
    return retryable;
}

} // namespace kestro
