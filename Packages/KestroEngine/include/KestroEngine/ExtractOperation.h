#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/EntryFailure.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/ExtractOptions.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/SevenZipOutcome.h"
#include "KestroEngine/WholeExtraction.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Extracting an archive into a destination folder.
struct ExtractOperation {
    ExtractOperation() = delete;

    // The entries that the tool's "ERROR: " lines name, in output order: a checksum or data error that is not about
    // a password is a CRC mismatch of that entry; any other reason takes `error`, the failure of the whole run.
    static std::vector<EntryFailure> perEntryFailures(const SevenZipOutcome &outcome, const ArchiveError &error);

    // Extracts the plan's selection of the listed archive: checks the volumes, the archive file (present, not
    // without a byte) and the room at the destination, writes everything into a private staging folder (through
    // libarchive, or the 7zz tool for archives only it can open, redoing the whole selection with the tool when
    // libarchive cannot decode a zip, 7z or rar), then moves the staged items into the destination under the plan's
    // conflict policy. The staging folder is removed on every way out. Blocking, on the job's thread; throws
    // `ArchiveError` only. `capacity` replaces the volume query of the disk-space check when given.
    static JobResult run(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                         const std::optional<std::string> &password, const ExtractHooks &hooks,
                         const DiskSpace::CapacityProvider &capacity, const ExecutionPlan &execution,
                         SevenZipDriver &sevenZip, const FileSystem &fileSystem = FileSystem::standard());

    // Whether `runUnlisted` may extract the whole of this archive, judged by its name alone (nothing of the file is
    // read, so any thread may ask): one file of a tar, another single-stream format that libarchive reads, or a zip,
    // with no code page other than UTF-8 asked for.
    static bool extractsWithoutListing(const ArchiveSource &source, const ExtractOptions &options);

    // Extracts the whole archive in one pass without a listing before it: each entry goes into the staging folder
    // as its header arrives, and the plan (destination, flattened root, conflict policy) is made from those
    // headers, as it would have been made from the listing, before the same commit as `run`'s. Every check of
    // `run` holds: a file without a byte is no archive; a zip's headers must read as its directory lists them and
    // every entry it lists must come; links are judged where they stand once a flattened root is lifted. The room
    // checked before is the archive's own size, or a zip's unpacked size as its directory gives it, and then every
    // byte the pass meets must fit with the margin. Nothing, with nothing written, when the archive needs its
    // listing and `run`: its first bytes tell another format than its name; a name that is not UTF-8, whose code
    // page is chosen from every name; a zip that its directory shows encrypted with a password given, or worth
    // several workers, or one whose directory or methods only the listed extraction handles. Throws as `run`, and
    // `passwordRequired` for a zip with encrypted entries and no password.
    static std::optional<JobResult> runUnlisted(const ArchiveSource &source, const ExtractOptions &options,
                                                const ExtractHooks &hooks, const DiskSpace::CapacityProvider &capacity,
                                                const ExecutionPlan &execution,
                                                const FileSystem &fileSystem = FileSystem::standard());
    // `runUnlisted`, answering also the listing and the plan that the pass made from its headers.
    static std::optional<WholeExtraction> runUnlistedWhole(const ArchiveSource &source, const ExtractOptions &options,
                                                           const ExtractHooks &hooks,
                                                           const DiskSpace::CapacityProvider &capacity,
                                                           const ExecutionPlan &execution,
                                                           const FileSystem &fileSystem = FileSystem::standard());

    // The first free sibling of a taken name: "report (1).pdf", "data (1)", ".bashrc (1)", counting up as far as
    // needed.
    static Url uniqueURL(const Url &taken, const FileSystem &fileSystem = FileSystem::standard());
    // The options of a request whose new folder named after the archive must be new: where the archive's name is
    // taken beside it, the folder takes the first free numbered name ("Photos (1)"). Settled once per request, so
    // that every attempt and every road writes into the same folder; other destinations are kept as they are.
    static ExtractOptions withNewNamedFolder(ExtractOptions options, const Url &archive,
                                             const FileSystem &fileSystem = FileSystem::standard());
};

} // namespace kestro
