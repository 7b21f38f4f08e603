#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobProgress.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ArchiveTotals.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/EntryListBuilder.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/RawEntry.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// The in-process pass of an extraction: reads the archive through libarchive and creates every selected entry
// inside the staging folder, never through a symbolic link and never outside it.
struct ExtractEntryWriter {
    ExtractEntryWriter() = delete;

    // Part of a selection that one worker extracts while others extract the rest into the same staging folder.
    struct Share {
        std::vector<std::int64_t> indexes; // sorted
    };
    using ProgressReport = std::function<void(const JobProgress &)>;
    // Thrown by a share when it meets a link: links are judged against the whole finished tree in archive order,
    // which only one pass writing on the engine's side holds. A pass whose worker writes also throws it when a
    // file's name is taken by a folder: of the two, the later stands, which only that pass tells.
    struct LinkMet {};

    // Thrown by a pass without a listing at the first name that is not UTF-8, whose code page only a listing of
    // every name can choose.
    struct ForeignNameMet {};

    // What a pass without a listing learnt on its way: every header as the listing would have shown it, how many
    // folder entries it made at the top of the staging folder under each name (a flattened root's own entry is no
    // entry of the extraction), and the links it made, each with its entry's name: a link stays only where it
    // still leads inside once a flattened root is lifted.
    struct Unlisted {
        EntryListBuilder headers;
        std::map<std::string, std::int64_t> topFolderEntries;
        std::vector<std::pair<std::vector<std::string>, std::string>> links; // in archive order
    };

    // Who writes the files' data: the extracting thread as it arrives from the worker, a writer thread beside it,
    // or the worker itself, which then also makes the folders and leaves each file under a temporary name that the
    // pass renames. A pass whose worker writes takes the writing over at the first link and writes the data itself
    // from there (from the start in a zip whose directory shows a link); a share throws `LinkMet` instead.
    enum class Writing { direct, pipelined, byWorker };

    // Extracts the plan's selection of `listedEntries` (the listing's entries, whose decoded paths are used) into
    // `staging`, its data written as `writing` says, and what a placing worker hands over as `handedOver` says
    // (`direct` or `pipelined`). Adds to `result`'s succeeded count,
    // failures, skips and bytes written. Unsafe paths and per-entry problems are recorded and the pass goes on;
    // it throws an `ArchiveError` for the reader's failures and for errors that abort the whole job, and
    // `JobCancelled` when the job is cancelled.
    static void write(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                      const ExtractPlan &plan, const std::optional<std::string> &password, const ExtractHooks &hooks,
                      const Staging &staging, Writing writing, Writing handedOver, JobResult &result);

    // Told, once the archive is open and before its first entry is taken, what a zip's directory says of all its
    // entries: nothing for another archive, or for a zip whose directory the worker cannot use. Throws to end the
    // pass, whose worker may have begun to write.
    using Admission = std::function<void(const std::optional<ArchiveTotals> &)>;

    // Extracts every entry of `source` into `staging` as its header arrives, without a listing: each at the place
    // its own path gives it, nothing flattened, as `write` would for a plan that selects everything. Adds to
    // `result` as `write` does and fills `unlisted`. Data that a placing worker hands over is written as
    // `handedOver` says (`direct` or `pipelined`). A pass whose worker writes asks `admit` first, when given. A
    // zip's headers are held to its directory as `write` holds them to a listing. The data, as it comes, must fit
    // in `room` with the margin: the pass stops with `insufficientDiskSpace` before it would not. Its progress has
    // a total: a zip's directory's, or for a stream the one that its share read so far points to. Throws
    // `ForeignNameMet` at the first name that is not UTF-8, what `admit` throws and what `write` throws.
    static void writeUnlisted(const ArchiveSource &source, const std::optional<std::string> &password,
                              const ExtractHooks &hooks, const Staging &staging, Writing writing, Writing handedOver,
                              const Admission &admit, const DiskSpace::Room &room, Unlisted &unlisted,
                              JobResult &result);

    // Skips the current entry's data. A failure is thrown, classified with `context`, only when it aborts the job.
    // Extracts only `share` of the plan's selection, as `write` does, reporting its own progress to `report` from
    // the calling thread; throws `LinkMet` when the share holds a link.
    static void writeShare(const ArchiveSource &source, const std::vector<ArchiveEntry> &listedEntries,
                           const ExtractPlan &plan, const std::optional<std::string> &password, const Share &share,
                           ProgressReport report, const Staging &staging, Writing writing, JobResult &result);

    static void skip(LibarchiveReader &reader, const RawEntry &raw, ClassificationContext context);
};

} // namespace kestro
