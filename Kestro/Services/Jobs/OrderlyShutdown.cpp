#include "Services/Jobs/OrderlyShutdown.h"

#include <utility>

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

// Answers every open prompt as dismissed. A prompt left open would keep the question awaiting it, and the job or
// flow behind that question, suspended past the end of the program.
void dismissOpenDialogs() {
    // Collected first: a flow that hears its answer may close or open windows at once.
    QList<QPointer<QDialog>> open;
    for (auto *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog != nullptr && dialog->isVisible()) {
            open.append(dialog);
        }
    }
    for (const auto &dialog : open) {
        if (dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

} // namespace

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
        dismissOpenDialogs();
        queue_->cancelAll();
        const auto unended = queue_->unendedJobs();
        if (unended.empty()) {
            break;
        }
        co_await queue_->result(unended.front());
    }
    // A flow that heard its job end may have opened one more.
    dismissOpenDialogs();
    if (flush_) {
        flush_();
    }
    quitApplication_();
}

} // namespace kestro
