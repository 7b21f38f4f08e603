#pragma once

#include <string_view>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// The drives mounted for the user beside the system's own file systems: mount points under /media, /run/media and
// /mnt. A separate /home, /boot or /var stays part of the startup volume.
class ExternalVolumes {
public:
    ExternalVolumes() = delete;

    // The external mount points listed in the text of a mountinfo file, as folder URLs.
    static std::vector<Url> inMountTable(std::string_view mountinfo);
    // Those of this process's mount table; none when it cannot be read.
    static std::vector<Url> mounted();
};

} // namespace kestro
