/*
 * Files each input as succeeded or failed in two places, by URL in the caller's result and by file
 * name in the summary. An input whose job returned a result counts as succeeded even when some of
 * its entries failed.
 */
#include "App/Commands/BatchTally.h"

#include "KestroCore/L10n.h"

namespace kestro {

void BatchTally::addJob(const Url &input, const std::optional<JobResult> &jobResult,
                        const std::optional<ArchiveError> &error) {
    if (!jobResult) {
        addFailure(input, error);
        return;
    }
    result_.succeeded.push_back(input);
    result_.outputURLs.insert(result_.outputURLs.end(), jobResult->outputURLs.begin(), jobResult->outputURLs.end());
    ++summary_.succeededEntries;
    // A partial success adds a row here but none to result_.failures. If entries A and B failed,
    // only A's error is kept.
    if (!jobResult->isCompleteSuccess()) {
        summary_.failures.push_back(EntryFailure{input.lastPathComponent(),
                                                 jobResult->failures.empty()
                                                     ? ArchiveError::engineFailed(EngineID::libarchive, -1, "partial")
                                                     : jobResult->failures.front().error});
    }
}

void BatchTally::addUnlisted(const Url &input, const std::optional<ArchiveError> &error) {
    addFailure(input, error);
}

void BatchTally::addFailure(const Url &input, const std::optional<ArchiveError> &error) {
    // No error means a cancellation, in both the error value and the displayed text.
    const ArchiveError ended = error.value_or(ArchiveError::cancelled());
    result_.failures.push_back(
        ActionFailure{input, error ? error->errorDescription() : L10n::string("term.cancelled")});
    summary_.failures.push_back(EntryFailure{input.lastPathComponent(), ended});
}

} // namespace kestro
