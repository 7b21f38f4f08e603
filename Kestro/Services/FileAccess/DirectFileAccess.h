#pragma once

#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/FileAccess/FileManager.h"

namespace kestro {

// The broker of a program that may touch whatever its user may: it checks ordinary permissions and grants nothing.
class DirectFileAccess : public FileAccessBroker {
public:
    // `fileManager` must outlive the broker.
    explicit DirectFileAccess(const FileManager &fileManager = FileManager::standard()) : fileManager_(fileManager) {}

    bool isSandboxed() const override { return false; }
    // Tests the nearest existing ancestor, so that a folder still to be created below a writable one is allowed.
    QCoro::Task<std::shared_ptr<FileAccessToken>> ensure(FileAccessNeed need, Url url, QWidget *window) override;
    std::vector<AuthorizedFolder> authorizedFolders() const override { return {}; }
    void revoke(const Uuid &) override {}
    void revokeAll() override {}

private:
    const FileManager &fileManager_;
};

} // namespace kestro
