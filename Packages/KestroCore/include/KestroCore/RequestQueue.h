#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "KestroCore/ActionRequest.h"
#include "KestroCore/ActionResult.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// The request files between the file-manager extension and the main program, in three folders of the shared
// container: "requests" (written by the extension), "processed" (claimed by the main program) and "results".
// Every file is named "<upper-case UUID>.json" and holds compact JSON with sorted keys.
//
// Files appear under their final name only when complete, and a claim is one move that never replaces (also where
// the file system refuses the no-replace rename), so two overlapping drains carry a request out at most once.
class RequestQueue {
public:
    // `fileSystem` must outlive the queue.
    explicit RequestQueue(const Url &container, const FileSystem &fileSystem = FileSystem::standard());

    const Url &requestsDirectory() const { return requestsDirectory_; }
    const Url &processedDirectory() const { return processedDirectory_; }
    const Url &resultsDirectory() const { return resultsDirectory_; }

    // Writes the request under its id, replacing a file of that name. Throws std::system_error or the encoder's
    // error.
    void enqueue(const ActionRequest &request) const;
    // The live request named `id`. An unreadable or undecodable file stays in place; an expired one is deleted.
    std::optional<ActionRequest> load(const Uuid &id, Date now) const;
    // Every live request, oldest first (equal creation times keep the listing order). Undecodable and expired
    // files are deleted, and so are items that are no regular file; a file that cannot be read now (no file
    // descriptor left, no permission) stays for a later drain. Names that do not end in ".json" are left alone.
    std::vector<ActionRequest> pending(Date now) const;
    // Moves the request's file into "processed"; false when it is gone, already claimed, or no longer holds
    // this request.
    bool claim(const ActionRequest &request) const;
    // Writes the result under the answered request's id, replacing an older one. Throws like `enqueue`.
    void store(const ActionResult &result) const;
    // Removes every entry of "processed" and "results" last modified more than `olderThan` before `now`.
    void purge(std::chrono::seconds olderThan, Date now) const;

private:
    struct ReadOutcome {
        std::optional<ActionRequest> request;
        // No request and none will ever come from this item; false when reading failed for a passing reason.
        bool undecodable = false;
    };
    ReadOutcome read(const std::filesystem::path &file) const;

    Url requestsDirectory_;
    Url processedDirectory_;
    Url resultsDirectory_;
    const FileSystem *fileSystem_;
};

} // namespace kestro
