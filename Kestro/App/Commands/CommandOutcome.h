#pragma once

#include <optional>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/JobResult.h"

namespace kestro {

// How a command that runs one job ended, from that job's own outcome.
struct CommandOutcome {
    // False when the command had nothing to do or the user cancelled before any job was asked for.
    bool started = false;
    // The job's result; none when it was refused access, cancelled or failed.
    std::optional<JobResult> result = std::nullopt;
    // The error with which the job ended, when it ended with one.
    std::optional<ArchiveError> error = std::nullopt;
};

} // namespace kestro
