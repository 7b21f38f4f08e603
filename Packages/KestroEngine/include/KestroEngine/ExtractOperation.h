#pragma once

#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/EntryFailure.h"
#include "KestroEngine/SevenZipOutcome.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Extracting an archive into a destination folder.
struct ExtractOperation {
    ExtractOperation() = delete;

    // The entries that the tool's "ERROR: " lines name, in output order: a checksum or data error that is not about
    // a password is a CRC mismatch of that entry; any other reason takes `error`, the failure of the whole run.
    static std::vector<EntryFailure> perEntryFailures(const SevenZipOutcome &outcome, const ArchiveError &error);

    // The first free sibling of a taken name: "report (1).pdf", "data (1)", ".bashrc (1)", counting up as far as
    // needed.
    static Url uniqueURL(const Url &taken, const FileSystem &fileSystem = FileSystem::standard());
};

} // namespace kestro
