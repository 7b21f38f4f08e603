#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestroSupport/DistributedNotifications.h"

namespace kestro {

class NotificationObservers;

// Distributed notifications that stay inside one object, for tests. A post runs the matching callbacks on the
// posting thread before `post` returns, and is recorded in `postedNames`.
class InMemoryNotifications final : public DistributedNotifications {
public:
    InMemoryNotifications();
    ~InMemoryNotifications() override;

    void post(std::string_view name) override;
    [[nodiscard]] NotificationObservation observe(std::string name, Callback callback) override;

    std::vector<std::string> postedNames() const;

private:
    std::shared_ptr<NotificationObservers> observers_;
    mutable std::mutex mutex_;
    std::vector<std::string> postedNames_;
};

} // namespace kestro
