#pragma once

#include <optional>
#include <set>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// What the extension needs of the file manager that loads it. Called on the host's main thread only.
class FileManagerHost {
public:
    virtual ~FileManagerHost() = default;
    // The visible mounted volumes' root folders; empty when the host cannot tell.
    virtual std::vector<Url> mountedVolumes() const = 0;
    // The folders last assigned, or none before the first assignment.
    virtual std::optional<std::set<Url>> watchedDirectories() const = 0;
    // The extension offers its items only for selections inside these folders.
    virtual void setWatchedDirectories(const std::set<Url> &directories) = 0;
};

} // namespace kestro
