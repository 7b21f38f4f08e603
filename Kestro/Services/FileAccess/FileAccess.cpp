/*
 * Path tests shared by the brokers, which find the item to test and then ask the file manager
 * about it.
 */
#include "Services/FileAccess/FileAccess.h"

namespace kestro::FileAccess {

bool isAbsolute(const Url &url) {
    return url.isFileUrl() && url.path().starts_with('/');
}

Url existingAncestor(const Url &url, const FileManager &fileManager) {
    auto candidate = url.standardized();
    if (!candidate.path().starts_with('/')) {
        return candidate;
    }
    // With only "/home/me" present, "/home/me/new/a.zip" takes two steps up. The check for "/"
    // ends the loop even if the file manager denies that "/" exists.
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
