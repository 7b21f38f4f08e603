/*
 * Stands in for the real task actions in tests by logging calls in lists and answering with values
 * the test has set. Only pause and resume touch the history.
 */
#include "FakeTaskActions.h"

#include <QCoro/QCoroSignal>

namespace kestro::testing {

void FakeTaskActions::pause(const Uuid &id) {
    paused.push_back(id);
    tasks_.setState(id, TaskState::paused());
}

void FakeTaskActions::resume(const Uuid &id) {
    resumed.push_back(id);
    tasks_.setState(id, TaskState::running());
}

// The state is left alone: a job's own end records its cancellation.
void FakeTaskActions::cancel(const Uuid &id) {
    cancelled.push_back(id);
}

QCoro::Task<bool> FakeTaskActions::retry(TaskRecord record, QWidget *window) {
    retried.emplace_back(record.id, window);
    ++openRetries;
    // One emission of the signal resumes every retry waiting here. `retryResult` is read
    // afterwards, so a test may set it while the retry is open.
    co_await qCoro(this, &FakeTaskActions::finishOne);
    --openRetries;
    co_return retryResult;
}

QCoro::Task<ResultReportChoice> FakeTaskActions::presentReport(FailedTaskReport report, QWidget *window) {
    reports.emplace_back(std::move(report), window);
    co_return reportChoice;
}

void FakeTaskActions::reveal(const std::vector<Url> &items) {
    revealed.push_back(items);
}

PostActions FakeTaskActions::queueCompletion() const {
    return completion;
}

void FakeTaskActions::setQueueCompletion(const PostActions &actions) {
    completion = actions;
    Q_EMIT queueCompletionChanged();
}

} // namespace kestro::testing
