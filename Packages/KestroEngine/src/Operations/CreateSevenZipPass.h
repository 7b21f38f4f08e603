#pragma once

#include <vector>

#include "KestroCore/CreatePlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/CreateHooks.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

struct CreateEntry;
struct CreateInventory;
class SevenZipDriver;

// The create job's writing pass through the 7zz tool: every 7z archive, and the zip archives with volumes, AES-256,
// expert settings or parallel files.
struct CreateSevenZipPass {
    CreateSevenZipPass() = delete;

    // Runs the tool once, writing `staged` (inside the staging folder; with volumes, numbered parts beside it).
    // The tool reads the inputs in their common folder under their own names when it can ("direct mode"); otherwise
    // from a folder ".farm" in the staging folder that mirrors the archive with folders and links to the sources.
    // Sets `result.succeededEntries`; appends unreadable files to `result.failures` and, in a farm, links to
    // `result.skipped`. Throws `ArchiveError`.
    static void writeWithSevenZip(const CreatePlan &plan, const CreateInventory &inventory, const Url &staged,
                                  const Staging &staging, const CreateHooks &hooks, SevenZipDriver &driver,
                                  JobResult &result, const FileSystem &fileSystem = FileSystem::standard());

    // Mirrors the entries below `farm`: folders as folders, regular files as links to their sources, nothing for
    // links. Throws `std::filesystem::filesystem_error` at the first failure.
    static void buildFarm(const Url &farm, const std::vector<CreateEntry> &entries, const FileSystem &fileSystem);
};

} // namespace kestro
