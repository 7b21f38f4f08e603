#pragma once

#include <memory>

#include <QObject>

#include "Services/Stores/DebounceTimer.h"

namespace kestro {

class DistributedNotifications;

// Tells the file-manager extension that a configuration file changed. A burst of changes is announced once,
// 150 ms after the last one: each change restarts the wait.
class ConfigurationPublisher : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMilliseconds = 150;

    // `notifications` must outlive the publisher.
    explicit ConfigurationPublisher(DistributedNotifications &notifications, QObject *parent = nullptr);
    // Waits with the given timer instead of the real one.
    ConfigurationPublisher(DistributedNotifications &notifications, std::unique_ptr<DebounceTimer> timer,
                           QObject *parent = nullptr);

    void broadcastChange();

private:
    void post();

    DistributedNotifications &notifications_;
    std::unique_ptr<DebounceTimer> pending_;
};

} // namespace kestro
