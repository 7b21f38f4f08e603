#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// What escapes a writing operation's staged work, as the one error type operations throw: an `ArchiveError`
// unchanged, a cancelled job as `cancelled`, anything else as the file-system error of `path`.
ArchiveError asArchiveError(std::exception_ptr error, const std::string &path);

// What escapes a writing operation's staged work, as `asArchiveError` does, with the figures of `room` where the
// destination filled up (the file system names no figures): the job had `written` and still needed the rest of
// what it expected.
ArchiveError asArchiveError(std::exception_ptr error, const std::string &path, const DiskSpace::Room &room,
                            std::int64_t written);

// The room that the regular files below `folder` take on disk; what cannot be read counts nothing.
std::int64_t allocatedBelow(const std::string &folder);

// Runs `work` and removes the staging folder afterwards, also when `work` throws; what it throws leaves as
// `asArchiveError` of the output folder's path, measured against the `room` found before the work, and before the
// folder goes.
template <typename Work>
void runStaged(const Staging &staging, const std::string &outputFolder, Work &&work, const DiskSpace::Room &room) {
    try {
        std::forward<Work>(work)();
    } catch (...) {
        ArchiveError error =
            asArchiveError(std::current_exception(), outputFolder, room, allocatedBelow(staging.url.path()));
        staging.cleanup();
        throw error;
    }
    staging.cleanup();
}

} // namespace kestro
