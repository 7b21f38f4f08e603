#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/RawEntry.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// The in-process pass of an extraction: reads the archive through libarchive and creates every selected entry
// inside the staging folder, never through a symbolic link and never outside it.
struct ExtractEntryWriter {
    ExtractEntryWriter() = delete;

    // Extracts the plan's selection of `listedEntries` (the listing's entries, whose decoded paths are used) into
    // `staging`, writing file data through a writer thread when `pipelined`. Adds to `result`'s succeeded count,
    // failures, skips and bytes written. Unsafe paths and per-entry problems are recorded and the pass goes on;
    // it throws an `ArchiveError` for the reader's failures and for errors that abort the whole job, and
    // `JobCancelled` when the job is cancelled.
    static void write(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                      const ExtractPlan &plan, const std::optional<std::string> &password, const ExtractHooks &hooks,
                      const Staging &staging, bool pipelined, JobResult &result);

    // Skips the current entry's data. A failure is thrown, classified with `context`, only when it aborts the job.
    static void skip(LibarchiveReader &reader, const RawEntry &raw, ClassificationContext context);
};

} // namespace kestro
