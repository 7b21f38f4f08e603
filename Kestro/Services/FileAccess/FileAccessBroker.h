#pragma once

#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"
#include "Services/FileAccess/AuthorizedFolder.h"
#include "Services/FileAccess/FileAccessNeed.h"
#include "Services/FileAccess/FileAccessToken.h"

class QWidget;

namespace kestro {

// Grants a job access to the paths it touches, or refuses with the error the job then reports. Used on the main
// thread.
class FileAccessBroker {
public:
    virtual ~FileAccessBroker() = default;

    // Whether access goes through folders the user granted.
    virtual bool isSandboxed() const = 0;
    // Fails with ArchiveError (permissionDenied with the path of `url`) and no other error. `window` hosts any
    // dialog the broker shows; it may be null.
    virtual QCoro::Task<std::shared_ptr<FileAccessToken>> ensure(FileAccessNeed need, Url url, QWidget *window) = 0;
    virtual std::vector<AuthorizedFolder> authorizedFolders() const = 0;
    virtual void revoke(const Uuid &id) = 0;
    virtual void revokeAll() = 0;
};

} // namespace kestro
