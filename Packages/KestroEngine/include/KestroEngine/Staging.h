#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

class StagedItems;

// One job's private work folder. Everything a writing job produces lands here first and is moved to its final
// name only when complete; the folder is removed on every way out of the job. The installed `StagingLedger` records
// it from before it is made until it is removed, so that a run that never reaches its cleanup leaves nothing
// behind for good.
struct Staging {
    static constexpr std::string_view prefix = ".kestro-extract-";
    static constexpr std::string_view markerPrefix = ".kestro-staging-";

    Url url;
    // Made at the destination (inside or beside it) rather than in the private temporary folder. Only records
    // which place was used; no volume comparison is made.
    bool isSameVolumeAsDestination = true;
    // What an extraction's passes placed here, shared by the copies of one staging folder; `make` starts it empty.
    std::shared_ptr<StagedItems> placedItems = nullptr;

    // Makes "<prefix><UUID>" (mode 0700) inside `destination` when that is an existing folder, else beside it.
    // A missing parent throws `notFound` with the parent's path; any other refusal falls back to the user's private
    // temporary folder, and a refusal there throws the classified error with the destination-side parent's path.
    static Staging make(const Url &destination, const FileSystem &fileSystem = FileSystem::standard());

    // Removes the folder and everything in it, and strikes its record; a folder already gone is fine. Failures are
    // logged, never thrown, and keep the record.
    void cleanup() const;

    // The empty file `make` leaves in the folder to mark it as ours: "<markerPrefix><the folder's UUID>", a name no
    // archive entry can know in advance. Every pass over the folder's contents leaves it out.
    std::string markerName() const;

    bool operator==(const Staging &) const = default;
};

} // namespace kestro
