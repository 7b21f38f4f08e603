#pragma once

#include <exception>
#include <string>
#include <utility>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// What escapes a writing operation's staged work, as the one error type operations throw: an `ArchiveError`
// unchanged, a cancelled job as `cancelled`, anything else as the file-system error of `path`.
ArchiveError asArchiveError(std::exception_ptr error, const std::string &path);

// Runs `work` and removes the staging folder afterwards, also when `work` throws; what it throws leaves as
// `asArchiveError` of the output folder's path.
template <typename Work> void runStaged(const Staging &staging, const std::string &outputFolder, Work &&work) {
    try {
        std::forward<Work>(work)();
    } catch (...) {
        staging.cleanup();
        throw asArchiveError(std::current_exception(), outputFolder);
    }
    staging.cleanup();
}

} // namespace kestro
