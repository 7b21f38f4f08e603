#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>

#include "KestroSupport/Url.h"
#include "Services/FileAccess/AuthorizedFolder.h"
#include "Services/FileAccess/FolderAccessFile.h"
#include "Services/Stores/ConfigurationFile.h"

namespace kestro {

// The folders the user granted, kept in "folder-access.json". `add`, `update` and `remove` save the list; assigning
// it with `setFolders` does not.
class FolderAccessStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view fileName = "folder-access.json";

    // `publisher` must outlive the store. Loads the file; writes nothing.
    FolderAccessStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent = nullptr);

    const std::vector<AuthorizedFolder> &folders() const { return folders_; }
    void setFolders(std::vector<AuthorizedFolder> folders);

    // The deepest granted folder that covers the URL; the first in stored order among equally deep ones.
    std::optional<AuthorizedFolder> covering(const Url &url) const;
    // Records a grant, replacing any earlier one of the same folder.
    void add(const Url &folder, const QByteArray &bookmark);
    // Renews the grant with the id; does nothing when there is none.
    void update(const Uuid &id, const QByteArray &bookmark, const std::string &path);
    // Forgets the grant with the id; saves also when there is none.
    void remove(const Uuid &id);
    void save() const;

Q_SIGNALS:
    void foldersChanged();

private:
    ConfigurationFile<FolderAccessFile> file_;
    std::vector<AuthorizedFolder> folders_;
};

} // namespace kestro
