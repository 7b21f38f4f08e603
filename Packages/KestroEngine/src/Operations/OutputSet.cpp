/*
 * Moves finished files to their targets together with the removal of what they replace, then
 * records the outcome. Everything to be replaced is gathered first and passed to
 * `itemmove::moveSet` in one call. `result` is touched only after that call succeeds, so a cancel
 * or a failed move adds nothing to it.
 */
#include "OutputSet.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "KestroCore/ArchiveError.h"

namespace kestro {

namespace fs = std::filesystem;

void moveOutputSetIn(const std::vector<itemmove::Placement> &placements, bool replacing,
                     const ReplacedVolumeParts &oldSet, JobResult &result, const FileSystem &fileSystem,
                     const std::function<bool(const Url &)> &confirmPermanentDeletion) {
    std::vector<fs::path> replaced;
    std::vector<std::string> targetNames;
    for (const auto &placement : placements) {
        // Every target name is collected, taken or not, because `leftovers` must leave out all
        // names of the new set.
        targetNames.push_back(placement.to.filename().string());
        if (replacing && fileSystem.isTaken(placement.to)) {
            replaced.push_back(placement.to);
        }
    }
    // The old set's further parts would otherwise join the new set as if they belonged to it.
    if (replacing) {
        for (auto &leftover : oldSet.leftovers(targetNames)) {
            replaced.push_back(std::move(leftover));
        }
    }
    // Without a callback the answer is no.
    const auto mayDelete = [&](const fs::path &item) {
        return confirmPermanentDeletion && confirmPermanentDeletion(Url::fileUrl(item.string()));
    };
    const auto kept = itemmove::moveSet(placements, replaced, fileSystem, mayDelete);
    if (!kept) {
        throw ArchiveError::cancelled();
    }
    for (const auto &item : *kept) {
        result.keptBeside.push_back({item.original.filename().string(), item.keptAs.filename().string()});
    }
    for (const auto &placement : placements) {
        result.outputURLs.push_back(Url::fileUrl(placement.to.string()));
        // A size that cannot be read adds 0; the files are in place by now, so this must not fail
        // the job.
        std::error_code error;
        const auto size = fs::file_size(placement.to, error);
        result.bytesWritten += error ? 0 : static_cast<std::int64_t>(size);
    }
}

} // namespace kestro
