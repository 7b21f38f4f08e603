/*
 * Answers access questions through the given file manager, walking up to an existing folder where
 * needed.
 */
#include "FileAccess/FileAccess.h"

namespace kestro::FileAccess {

Url existingAncestor(const Url &url, const FileManager &fileManager) {
    auto candidate = url.standardized();
    // With only "/a" existing, "/a/b/c" gives "/a"; the test for "/" ends the walk at the root.
    while (!fileManager.fileExists(candidate.path()) && candidate.path() != "/") {
        candidate = candidate.deletingLastPathComponent();
    }
    return candidate;
}

bool allows(const FileManager &fileManager, FileAccessNeed need, const Url &url) {
    return need == FileAccessNeed::write ? fileManager.isWritableFile(url.path())
                                         : fileManager.isReadableFile(url.path());
}

} // namespace kestro::FileAccess
