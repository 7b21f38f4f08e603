/*
 * Tries numbered names beside a taken item, from 1 upwards, and returns the first that the file
 * system does not report as taken, creating nothing itself.
 */
#include <string>

#include "KestroEngine/ExtractOperation.h"
#include "Operations/NumberedName.h"

namespace kestro {

Url ExtractOperation::uniqueURL(const Url &taken, const FileSystem &fileSystem) {
    const std::string name = taken.lastPathComponent();
    const Url parent = taken.deletingLastPathComponent();
    for (long long number = 1;; ++number) {
        Url candidate = parent.appendingPathComponent(numberedName(name, number), taken.hasDirectoryPath());
        if (!fileSystem.isTaken(candidate.path())) {
            return candidate;
        }
    }
}

} // namespace kestro
