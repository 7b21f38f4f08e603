#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/FinderAction.h"
#include "KestroCore/RequestQueue.h"
#include "KestroFinderExtension/ProgramLauncher.h"
#include "KestroSupport/DistributedNotifications.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// The extension's only way to reach the main program: a request file in the container's queue, then a wake-up.
class RequestDispatcher {
public:
    // Creates no folder. `notifications` may be null (no session bus) and must otherwise outlive the dispatcher.
    RequestDispatcher(const Url &container, std::string sourceVersion, std::shared_ptr<ProgramLauncher> launcher,
                      DistributedNotifications *notifications);

    // Writes one request and wakes the program; when the program cannot be started, announces the request on the
    // session bus instead. Never throws: the id of the written request, or none when it could not be written.
    std::optional<Uuid> dispatch(FinderAction action, const std::vector<Url> &urls) const;

    const RequestQueue &queue() const { return queue_; }
    const std::string &sourceVersion() const { return sourceVersion_; }

private:
    void wakeMainApp(const Url &link) const;

    RequestQueue queue_;
    std::string sourceVersion_;
    std::shared_ptr<ProgramLauncher> launcher_;
    DistributedNotifications *notifications_;
};

} // namespace kestro
