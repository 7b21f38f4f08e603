#include "Jobs/OrderlyShutdown.h"

#include <utility>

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
    // A flow that sees its job cancelled may submit another (the next saved password): cancel again until none
    // is left.
    while (queue_) {
        queue_->cancelAll();
        const auto unended = queue_->unendedJobs();
        if (unended.empty()) {
            break;
        }
        co_await queue_->result(unended.front());
    }
    if (flush_) {
        flush_();
    }
    quitApplication_();
}

} // namespace kestro
