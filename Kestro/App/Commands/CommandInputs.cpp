/*
 * Turns a command's raw inputs and settings into what its jobs start from: file URLs, archives
 * with volume parts merged, encodings to try and a blank result.
 */
#include "App/Commands/CommandInputs.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "KestroCore/VolumeSet.h"
#include "KestroEngine/ArchiveSource.h"

namespace kestro {

std::vector<Url> fileUrlsOf(const std::vector<Url> &urls) {
    std::vector<Url> files;
    std::ranges::copy_if(urls, std::back_inserter(files), [](const Url &url) { return url.isFileUrl(); });
    return files;
}

std::vector<Url> distinctArchives(const std::vector<Url> &files) {
    std::set<std::string> seen;
    std::vector<Url> archives;
    for (const Url &file : files) {
        Url archive = ArchiveSource::archiveFileFor(file);
        // Only the parts of a set are merged; a file named twice is still asked for twice.
        const bool isPart = VolumeSet::looksLikeVolume(file.lastPathComponent());
        // The test order matters: a file that is no part never enters seen, so its repeats pass.
        // For set.7z.002 and set.7z.003 the archive is set.7z.001 both times, so the second insert
        // fails and that input is skipped.
        if (isPart && !seen.insert(archive.standardized().path()).second) {
            continue;
        }
        archives.push_back(std::move(archive));
    }
    return archives;
}

std::vector<NameEncoding> encodingCandidates(const AppSettings &settings) {
    std::vector<NameEncoding> candidates{NameEncoding::utf8};
    candidates.insert(candidates.end(), settings.encodingOrder.begin(), settings.encodingOrder.end());
    return candidates;
}

ActionResult emptyResult(const Uuid &requestID) {
    return ActionResult{.requestID = requestID, .succeeded = {}, .failures = {}, .outputURLs = {}, .duration = 0};
}

} // namespace kestro
