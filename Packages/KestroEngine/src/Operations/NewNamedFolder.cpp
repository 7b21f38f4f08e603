/*
 * Fills in the folder name for an extraction into a named folder when the caller left it open and
 * the name taken from the archive is already in use.
 */
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ExtractOperation.h"

namespace kestro {

ExtractOptions ExtractOperation::withNewNamedFolder(ExtractOptions options, const Url &archive,
                                                    const FileSystem &fileSystem) {
    auto *named = std::get_if<ExtractDestination::NamedFolder>(&options.destination.value);
    if (named == nullptr || named->name) {
        return options;
    }
    const Url folder = archive.deletingLastPathComponent().appendingPathComponent(
        ExtractPlanner::archiveBaseName(archive.lastPathComponent()), true);
    // When the place is free, the name stays unset.
    if (fileSystem.isTaken(folder.path())) {
        named->name = uniqueURL(folder, fileSystem).lastPathComponent();
    }
    return options;
}

} // namespace kestro
