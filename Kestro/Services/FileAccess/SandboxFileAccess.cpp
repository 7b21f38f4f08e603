/*
 * Gives a job access in three steps: ordinary permissions, then a stored grant, then a question to
 * the user. Permissions are tested on the nearest existing ancestor, and that same ancestor must
 * be covered by the grant or by the folder the user picks. A usable bookmark or a newly chosen
 * folder yields a token that calls `stop` for that folder; a refusal is thrown as permission
 * denied.
 */
#include "Services/FileAccess/SandboxFileAccess.h"

#include <system_error>
#include <utility>

#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Log.h"
#include "Services/FileAccess/FileAccess.h"

namespace kestro {

SandboxFileAccess::SandboxFileAccess(FolderAccessStore &store, Bookmarks bookmarks, const FileManager &fileManager,
                                     Explain explain, Panel panel)
    : store_(store), bookmarks_(std::move(bookmarks)), fileManager_(fileManager), explain_(std::move(explain)),
      panel_(std::move(panel)) {}

QCoro::Task<std::shared_ptr<FileAccessToken>> SandboxFileAccess::ensure(FileAccessNeed need, Url url, QWidget *window) {
    if (!FileAccess::isAbsolute(url)) {
        throw ArchiveError::permissionDenied(url.path());
    }
    const auto ancestor = FileAccess::existingAncestor(url, fileManager_);
    if (FileAccess::allows(fileManager_, need, ancestor)) {
        co_return std::make_shared<FileAccessToken>();
    }
    // `covering` returns a copy, so `granted` stays valid while `accessThroughGrant` removes or
    // updates the stored entry.
    if (const auto granted = store_.covering(ancestor)) {
        if (auto token = accessThroughGrant(*granted)) {
            co_return token;
        }
    }
    co_return co_await askForFolder(std::move(url), ancestor, window);
}

std::shared_ptr<FileAccessToken> SandboxFileAccess::accessThroughGrant(const AuthorizedFolder &folder) {
    std::optional<ResolvedBookmark> resolved;
    try {
        resolved = bookmarks_.resolve(folder.bookmark);
    } catch (const std::system_error &) {
        resolved.reset();
    }
    // A grant that no longer resolves or starts is forgotten, and the null token sends `ensure` on
    // to ask the user.
    if (!resolved || !bookmarks_.start(resolved->url)) {
        store_.remove(folder.id);
        return nullptr;
    }
    if (resolved->isStale) {
        try {
            store_.update(folder.id, bookmarks_.make(resolved->url), resolved->url.standardized().path());
        } catch (const std::system_error &) {
            // The old bookmark still resolves; it is renewed at a later use.
        }
    }
    return tokenStopping(resolved->url);
}

QCoro::Task<std::shared_ptr<FileAccessToken>> SandboxFileAccess::askForFolder(Url url, Url ancestor, QWidget *window) {
    // Names the path the job asked for, not the ancestor passed to the dialogs.
    const auto denied = ArchiveError::permissionDenied(url.path());
    if (!co_await explain_(ancestor, window)) {
        throw denied;
    }
    const auto chosen = co_await panel_(ancestor, window);
    if (!chosen) {
        throw denied;
    }
    // A temporary value built only to reuse `covers`; its id is never stored.
    if (!AuthorizedFolder{.id = Uuid::random(), .path = chosen->standardized().path(), .bookmark = {}, .addedAt = {}}
             .covers(ancestor)) {
        Log::file().warning("Folder panel returned a folder that does not cover the target");
        throw denied;
    }
    QByteArray bookmark;
    try {
        // Made before the store is touched, so a failure records no grant.
        bookmark = bookmarks_.make(*chosen);
    } catch (const std::system_error &error) {
        Log::file().error("Bookmark creation failed", loggedError(error.code()));
        throw denied;
    }
    store_.add(*chosen, bookmark);
    bookmarks_.start(*chosen);
    co_return tokenStopping(*chosen);
}

std::shared_ptr<FileAccessToken> SandboxFileAccess::tokenStopping(const Url &resolved) const {
    // Copies the callback and the URL, so the token does not depend on the broker still existing.
    return std::make_shared<FileAccessToken>([stop = bookmarks_.stop, resolved] { stop(resolved); });
}

void SandboxFileAccess::revokeAll() {
    // Clears the list in one step, so the file is saved once instead of once per folder.
    store_.setFolders({});
    store_.save();
}

} // namespace kestro
