#include "App/Inbox/RequestInbox.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <QPointer>
#include <QString>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroCore/FinderAction.h"
#include "KestroCore/IPCContracts.h"
#include "KestroSupport/Log.h"

namespace kestro {

RequestInbox::RequestInbox(const Url &container, Handler handler, DistributedNotifications &notifications,
                           QObject *parent)
    : QObject(parent), queue_(container), container_(container), handler_(std::move(handler)) {
    // The bus delivers on its own thread; the queued call is dropped if the inbox is gone by then, and the
    // observation, destroyed first, waits for a running callback.
    posted_ = notifications.observe(std::string(IPCContracts::requestPostedNotification), [this] {
        QMetaObject::invokeMethod(this, &RequestInbox::requestPosted, Qt::QueuedConnection);
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchRequestsFolder();
        drain();
    });
    watchRequestsFolder();
}

void RequestInbox::drain() {
    KESTRO_ASSERT_MAIN_THREAD();
    for (const auto &request : queue_.pending(now())) {
        process(request);
    }
    queue_.purge(purgeAge, now());
    Q_EMIT drained();
}

void RequestInbox::handle(const Uuid &requestID) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (auto request = queue_.load(requestID, now())) {
        process(*request);
    } else {
        const auto name = requestID.text() + ".json";
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(queue_.processedDirectory().path()) / name, error)) {
            Log::ipc().info("Request " + requestID.text() + " already handled");
        } else {
            Log::ipc().warning("Request " + requestID.text() + " missing or expired");
        }
    }
    drain();
}

void RequestInbox::requestPosted() {
    spawnOnMain([inbox = QPointer<RequestInbox>(this)]() -> QCoro::Task<> {
        if (inbox) {
            inbox->drain();
        }
        co_return;
    });
}

void RequestInbox::process(const ActionRequest &request) {
    if (queue_.claim(request)) {
        start(request);
    }
}

void RequestInbox::start(const ActionRequest &request) {
    if (lastRequestID_ != request.id) {
        lastRequestID_ = request.id;
        Q_EMIT lastRequestIDChanged();
    }
    Log::job().info("Executing " + std::string(rawValue(request.action)) + " (" + std::to_string(request.urls.size()) +
                    " items)");
    // The handler is copied into the task: the inbox keeps no reference to it and never waits for it.
    spawnOnMain([handler = handler_, request]() -> QCoro::Task<> {
        auto run = handler(request);
        co_await run;
    });
}

// Watches the requests folder once it exists, and its container only until then, so that a request whose
// notification was lost is still found.
void RequestInbox::watchRequestsFolder() {
    const auto requests = QString::fromStdString(queue_.requestsDirectory().path());
    const auto container = QString::fromStdString(container_.path());
    if (watcher_.directories().contains(requests)) {
        return;
    }
    const bool watchingContainer = watcher_.directories().contains(container);
    if (watcher_.addPath(requests)) {
        if (watchingContainer) {
            watcher_.removePath(container);
        }
    } else if (!watchingContainer) {
        watcher_.addPath(container);
    }
}

} // namespace kestro
