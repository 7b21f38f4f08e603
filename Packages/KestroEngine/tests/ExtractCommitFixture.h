/*
 * Turns a few public fields into an ExtractPlan and a Staging and runs ExtractCommit::commit on
 * them. A test first fills the folders and changes destination, archive, flattenedRoot or
 * ownFolders as it needs; commit reads these fields when it is called and leaves the outcome in
 * result.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/FileSystem.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/ExtractCommit.h"

namespace kestro::testing {

// A staging folder and a destination side by side in one scratch folder.
struct ExtractCommitFixture {
    // Has to stay the first member: the paths below are built from it, in the order of
    // declaration.
    ScratchFolder scratch;
    std::filesystem::path staging = scratch / ".kestro-extract-TEST";
    // Unlike staging, this folder is not created here, so a test that puts nothing in it leaves
    // its creation to the commit.
    std::filesystem::path destination = scratch / "out";
    JobResult result;

    ExtractCommitFixture() { std::filesystem::create_directory(staging); }

    // Writes into the staging folder or the destination, wherever they are.

    void stage(const std::string &relative, const std::string &text = "new") const {
        scratch.write(staging / relative, text);
    }
    void existing(const std::string &relative, const std::string &text = "old") const {
        scratch.write(destination / relative, text);
    }
    std::filesystem::path archive = scratch / "a.zip";
    std::optional<std::string> flattenedRoot;
    // Folders of an earlier run of the same extraction.
    std::vector<Url> ownFolders;

    // Without hooks there is no resolver to ask. Tests pass a FileSystem of their own to make
    // moves fail or lose a race.
    void commit(ConflictPolicy policy, ExtractHooks hooks = {}, const FileSystem &fileSystem = FileSystem::standard()) {
        const Url destinationURL = Url::fileUrl(destination.string(), true);
        const ExtractPlan plan{.archive = Url::fileUrl(archive.string()),
                               .destinationDirectory = destinationURL,
                               .flattenedRoot = flattenedRoot,
                               .selection = EntrySelection::all(),
                               .conflictPolicy = policy,
                               .ownFolders = ownFolders};
        ExtractCommit::commit(plan, Staging{Url::fileUrl(staging.string(), true), true}, hooks, result, fileSystem);
    }
};

} // namespace kestro::testing
