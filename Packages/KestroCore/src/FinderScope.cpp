/*
 * Collects folder URLs in a set: the root, plus mounted file volumes on request. Volume paths are
 * standardized and rebuilt as folder URLs, so equal results merge.
 */
#include "KestroCore/FinderScope.h"

namespace kestro {

const Url &FinderScope::root() {
    static const Url root = Url::fileUrl("/", true);
    return root;
}

std::set<Url> FinderScope::directories(const std::vector<Url> &mountedVolumes, bool includeVolumes) {
    std::set<Url> directories{root()};
    if (!includeVolumes) {
        return directories;
    }
    for (const auto &volume : mountedVolumes) {
        if (volume.isFileUrl()) {
            directories.insert(Url::fileUrl(volume.standardized().path(), true));
        }
    }
    return directories;
}

} // namespace kestro
