#pragma once

#include <optional>
#include <string>

#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// The extraction pass of the 7zz tool: the plan's selection extracted into the staging folder, then audited so
// that the folder holds what the in-process writer would have left there.
struct SevenZipExtraction {
    SevenZipExtraction() = delete;

    // Listed entries with unsafe paths are excluded and recorded. A wrong or missing password, and any other error
    // that ends the whole job, is thrown; the tool's other errors become failures (per named entry, whose partial
    // output is removed, or once under the archive's name) and what it extracted stays; a selected entry that it did
    // not write is a failure too. A selection that the tool's list file cannot name exactly is extracted whole and
    // cut down by the audit. Throws the driver's `ArchiveError` when the tool cannot run, and the file-system error
    // of the audit.
    static void write(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                      const std::optional<std::string> &password, const ExtractHooks &hooks, const Staging &staging,
                      SevenZipDriver &driver, std::optional<int> threads, JobResult &result);
};

} // namespace kestro
