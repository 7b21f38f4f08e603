/*
 * Keeps the granted folders in memory and writes them to the configuration file. Changes are made
 * on a copy of the list that goes through `setFolders`, which emits `foldersChanged` only for a
 * real difference; `save` then writes the whole list with the current schema version.
 */
#include "Services/FileAccess/FolderAccessStore.h"

#include <algorithm>
#include <utility>

namespace kestro {

FolderAccessStore::FolderAccessStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent)
    : QObject(parent), file_(fileName, container, publisher, false) {
    // The list is assigned directly, so loading emits no signal. Any result other than a loaded or
    // corrupt file leaves it empty without a warning.
    auto loaded = file_.file().load();
    if (auto *value = std::get_if<LoadedJSON<FolderAccessFile>>(&loaded)) {
        folders_ = std::move(value->value.folders);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        Log::config().warning("folder-access.json was corrupt; granted folders forgotten");
    }
}

void FolderAccessStore::setFolders(std::vector<AuthorizedFolder> folders) {
    if (folders == folders_) {
        return;
    }
    folders_ = std::move(folders);
    Q_EMIT foldersChanged();
}

std::optional<AuthorizedFolder> FolderAccessStore::covering(const Url &url) const {
    std::optional<AuthorizedFolder> deepest;
    for (const auto &folder : folders_) {
        // Folders that cover the same URL are all prefixes of its path, so the longer path is the
        // deeper one. For "/home/me/a/b.zip", "/home/me/a" wins over "/home/me".
        if (folder.covers(url) && (!deepest || folder.path.size() > deepest->path.size())) {
            deepest = folder;
        }
    }
    return deepest;
}

void FolderAccessStore::add(const Url &folder, const QByteArray &bookmark) {
    const auto path = folder.standardized().path();
    auto folders = folders_;
    // A folder granted again gets a new id and moves to the end of the list.
    std::erase_if(folders, [&](const AuthorizedFolder &granted) { return granted.path == path; });
    folders.push_back({.id = Uuid::random(), .path = path, .bookmark = bookmark, .addedAt = now()});
    setFolders(std::move(folders));
    save();
}

void FolderAccessStore::update(const Uuid &id, const QByteArray &bookmark, const std::string &path) {
    auto folders = folders_;
    const auto found = std::ranges::find(folders, id, &AuthorizedFolder::id);
    if (found == folders.end()) {
        return;
    }
    // The id, `addedAt` and the position in the list stay.
    found->bookmark = bookmark;
    found->path = path;
    setFolders(std::move(folders));
    save();
}

void FolderAccessStore::remove(const Uuid &id) {
    auto folders = folders_;
    std::erase_if(folders, [&](const AuthorizedFolder &granted) { return granted.id == id; });
    setFolders(std::move(folders));
    save();
}

void FolderAccessStore::save() const {
    file_.save(FolderAccessFile{.schemaVersion = FolderAccessFile::currentSchemaVersion, .folders = folders_});
}

} // namespace kestro
