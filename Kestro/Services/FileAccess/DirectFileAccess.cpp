/*
 * Admits a job by testing the user's own permissions; the token it returns has nothing to end, and
 * a refusal reaches the caller when it awaits the task.
 */
#include "Services/FileAccess/DirectFileAccess.h"

#include "KestroCore/ArchiveError.h"
#include "Services/FileAccess/FileAccess.h"

namespace kestro {

QCoro::Task<std::shared_ptr<FileAccessToken>> DirectFileAccess::ensure(FileAccessNeed need, Url url, QWidget *) {
    if (!FileAccess::isAbsolute(url) ||
        !FileAccess::allows(fileManager_, need, FileAccess::existingAncestor(url, fileManager_))) {
        throw ArchiveError::permissionDenied(url.path());
    }
    co_return std::make_shared<FileAccessToken>();
}

} // namespace kestro
