#include "App/Commands/CommandInputs.h"

#include <algorithm>
#include <iterator>

namespace kestro {

std::vector<Url> fileUrlsOf(const std::vector<Url> &urls) {
    std::vector<Url> files;
    std::ranges::copy_if(urls, std::back_inserter(files), [](const Url &url) { return url.isFileUrl(); });
    return files;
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
