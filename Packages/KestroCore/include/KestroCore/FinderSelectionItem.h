#pragma once

#include <string>

#include "KestroSupport/Url.h"

namespace kestro {

// One item selected in the file manager, as the extension reports it.
struct FinderSelectionItem {
    Url url;
    bool isDirectory = false;

    std::string name() const { return url.lastPathComponent(); }
    // A file whose name has the extension of an archive format.
    bool isArchive() const;
    // A file whose name follows a numbered-volume scheme.
    bool looksLikeVolume() const;

    bool operator==(const FinderSelectionItem &) const = default;
};

} // namespace kestro
