#pragma once

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Extracting an archive into a destination folder.
struct ExtractOperation {
    ExtractOperation() = delete;

    // The first free sibling of a taken name: "report (1).pdf", "data (1)", ".bashrc (1)", counting up as far as
    // needed.
    static Url uniqueURL(const Url &taken, const FileSystem &fileSystem = FileSystem::standard());
};

} // namespace kestro
