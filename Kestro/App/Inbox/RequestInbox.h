#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QFileSystemWatcher>
#include <QObject>

#include <QCoro/QCoroTask>

#include "KestroCore/ActionRequest.h"
#include "KestroCore/RequestQueue.h"
#include "KestroSupport/DistributedNotifications.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// The main program's end of the request files that the file-manager extension writes: finds the pending requests,
// claims each one by moving it into "processed", and runs it through the handler as a main-thread task of its own.
// Woken by the launch and activation of the program, the "request-posted" notification, `kestro://request` links and,
// in case a notification is lost, changes of the requests folder. Main thread only.
class RequestInbox : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<>(ActionRequest)>;

    // Purged files of "processed" and "results" are older than this.
    static constexpr std::chrono::seconds purgeAge{86400};

    // Drives the request queue of the `container` folder and observes the "request-posted" notification on
    // `notifications`, which must outlive the inbox. Creates no folders.
    RequestInbox(const Url &container, Handler handler, DistributedNotifications &notifications,
                 QObject *parent = nullptr);

    const RequestQueue &queue() const { return queue_; }
    const std::optional<Uuid> &lastRequestID() const { return lastRequestID_; }

    // Claims every pending request, oldest first, and starts its task; then purges day-old files. Returns once the
    // tasks have been started, not finished.
    void drain();
    // The wake-up of a `kestro://request?id=` link: that request first, then everything else pending.
    void handle(const Uuid &requestID);
    // The observer of the "request-posted" notification: drains in a task of its own.
    void requestPosted();

Q_SIGNALS:
    void lastRequestIDChanged();
    // At the end of every drain, once its requests have been started.
    void drained();

private:
    void process(const ActionRequest &request);
    void start(const ActionRequest &request);
    void watchRequestsFolder();

    RequestQueue queue_;
    Url container_;
    Handler handler_;
    std::optional<Uuid> lastRequestID_;
    QFileSystemWatcher watcher_;
    NotificationObservation posted_; // last, so that it ends first
};

} // namespace kestro
