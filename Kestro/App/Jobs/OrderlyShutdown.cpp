#include "Jobs/OrderlyShutdown.h"

#include <utility>

#include <QCoro/QCoroSignal>

#include "Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"

namespace kestro {

OrderlyShutdown::OrderlyShutdown(JobQueue &queue, std::function<void()> flush, std::function<void()> quitApplication)
    : queue_(&queue), flush_(std::move(flush)), quitApplication_(std::move(quitApplication)) {}

void OrderlyShutdown::start() {
    if (started_) {
        return;
    }
    started_ = true;
    spawnOnMain([this]() -> QCoro::Task<> { co_await run(); });
}

QCoro::Task<> OrderlyShutdown::run() {
    started_ = true;
    Log::app().info("Quitting: cancelling the remaining jobs");
    if (queue_) {
        queue_->cancelAll();
        while (queue_ && queue_->hasUnendedJobs()) {
            co_await qCoro(queue_.data(), &JobQueue::jobEnded);
        }
    }
    if (flush_) {
        flush_();
    }
    quitApplication_();
}

} // namespace kestro
