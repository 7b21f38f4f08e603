#pragma once

#include <optional>

#include "KestroCore/ActionResult.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/JobResult.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Collects what became of each input of a batch into the request's result and into the summary report, whose rows
// are inputs rather than entries. Every failed input keeps a row of its own, named after its file, with the error
// it really ended with.
class BatchTally {
public:
    explicit BatchTally(ActionResult &result) : result_(result) {}

    // An input whose job handed back a result, or none together with the error that job ended with.
    void addJob(const Url &input, const std::optional<JobResult> &jobResult, const std::optional<ArchiveError> &error);
    // An input that never reached a job: its listing failed with an error, or its password prompt was dismissed.
    void addUnlisted(const Url &input, const std::optional<ArchiveError> &error);

    const JobResult &summary() const { return summary_; }
    bool anySucceeded() const { return summary_.succeededEntries > 0; }

private:
    void addFailure(const Url &input, const std::optional<ArchiveError> &error);

    ActionResult &result_;
    JobResult summary_;
};

} // namespace kestro
