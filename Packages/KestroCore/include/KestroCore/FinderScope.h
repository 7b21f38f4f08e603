#pragma once

#include <set>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// The folders the extension asks the file manager to watch.
class FinderScope {
public:
    FinderScope() = delete;

    // The folder URL of "/".
    static const Url &root();
    // The root, plus the folder of every mounted volume given as a file URL when `includeVolumes` is set.
    static std::set<Url> directories(const std::vector<Url> &mountedVolumes, bool includeVolumes);
};

} // namespace kestro
