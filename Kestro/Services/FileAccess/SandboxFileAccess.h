#pragma once

#include <functional>
#include <optional>

#include <QByteArray>

#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/FileAccess/FileManager.h"
#include "Services/FileAccess/FolderAccessStore.h"

namespace kestro {

// The broker of a build confined to the folders the user granted: it regains access to granted folders through
// their bookmarks and asks for a folder when a path is not covered yet.
class SandboxFileAccess : public FileAccessBroker {
public:
    struct ResolvedBookmark {
        Url url;              // where the bookmark points now
        bool isStale = false; // the bookmark should be made again
    };

    // Persistent references to folders (on a desktop without confinement, the folder's path). `make` and `resolve`
    // throw std::system_error when they fail. Every operation may be called from any thread.
    struct Bookmarks {
        std::function<QByteArray(const Url &folder)> make;
        std::function<ResolvedBookmark(const QByteArray &bookmark)> resolve;
        std::function<bool(const Url &resolved)> start;
        std::function<void(const Url &resolved)> stop;
    };

    // Asks whether the user agrees to pick a folder for the path whose nearest existing ancestor is given.
    using Explain = std::function<QCoro::Task<bool>(Url ancestor, QWidget *window)>;
    // Shows a folder panel placed at the ancestor; none when the user cancels.
    using Panel = std::function<QCoro::Task<std::optional<Url>>(Url ancestor, QWidget *window)>;

    // `store` and `fileManager` must outlive the broker.
    SandboxFileAccess(FolderAccessStore &store, Bookmarks bookmarks, const FileManager &fileManager, Explain explain,
                      Panel panel);

    bool isSandboxed() const override { return true; }
    QCoro::Task<std::shared_ptr<FileAccessToken>> ensure(FileAccessNeed need, Url url, QWidget *window) override;
    std::vector<AuthorizedFolder> authorizedFolders() const override { return store_.folders(); }
    void revoke(const Uuid &id) override { store_.remove(id); }
    void revokeAll() override;

private:
    // Begins access through a granted folder; none when its grant no longer works, which is then forgotten.
    std::shared_ptr<FileAccessToken> accessThroughGrant(const AuthorizedFolder &folder);
    QCoro::Task<std::shared_ptr<FileAccessToken>> askForFolder(Url url, Url ancestor, QWidget *window);
    std::shared_ptr<FileAccessToken> tokenStopping(const Url &resolved) const;

    FolderAccessStore &store_;
    Bookmarks bookmarks_;
    const FileManager &fileManager_;
    Explain explain_;
    Panel panel_;
};

} // namespace kestro
