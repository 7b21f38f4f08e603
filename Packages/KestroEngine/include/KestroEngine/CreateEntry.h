#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One item that a create job puts into the archive, under the path it gets there.
struct CreateEntry {
    // Components joined by "/", no leading "/"; the first is the (possibly renamed) top-level name.
    std::string archivePath;
    Url sourceURL;
    bool isDirectory = false;
    // The link's text exactly as stored, for a symbolic link.
    std::optional<std::string> symlinkTarget = std::nullopt;
    // The byte size of a regular file as measured by the inventory; 0 for folders and links.
    std::int64_t size = 0;
    Date modifiedAt{};
    // Permission bits, at most 0o7777.
    std::uint16_t mode = 0;

    bool isRegularFile() const { return !isDirectory && !symlinkTarget.has_value(); }

    bool operator==(const CreateEntry &) const = default;
};

} // namespace kestro
