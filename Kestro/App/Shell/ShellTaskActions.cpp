/*
 * Passes actions on tasks to the job coordinator and the environment. Pausing, resuming and
 * cancelling are plain calls by id, while retry and presentReport are coroutines that finish with
 * the awaited answer. The queue's completion actions are kept in the environment, which also
 * announces their change, so no copy here can go stale.
 */
#include "App/Shell/ShellTaskActions.h"

#include "App/Shell/AppEnvironment.h"
#include "Features/Extract/ResultReportSheet.h"
#include "Services/Jobs/JobCoordinator.h"

namespace kestro {

ShellTaskActions::ShellTaskActions(AppEnvironment &environment, QObject *parent)
    : TaskActions(parent), environment_(environment) {
    connect(&environment, &AppEnvironment::queueCompletionChanged, this, &TaskActions::queueCompletionChanged);
}

void ShellTaskActions::pause(const Uuid &id) {
    environment_.jobs().pause(id);
}

void ShellTaskActions::resume(const Uuid &id) {
    environment_.jobs().resume(id);
}

void ShellTaskActions::cancel(const Uuid &id) {
    environment_.jobs().cancel(id);
}

QCoro::Task<bool> ShellTaskActions::retry(TaskRecord record, QWidget *window) {
    // auto takes a copy, which stays in the coroutine's frame until the retry has ended. An empty
    // callable means no retry, answered with false.
    const auto retryTask = environment_.retryTask();
    if (!retryTask) {
        co_return false;
    }
    auto retried = retryTask(std::move(record), window);
    co_return co_await retried;
}

QCoro::Task<ResultReportChoice> ShellTaskActions::presentReport(FailedTaskReport report, QWidget *window) {
    // A report outside any flow holds the program open as a flow does.
    const JobCoordinator::OpenFlow open(environment_.jobs());
    // open is a local of the coroutine and lives across the co_await, so its hold lasts until the
    // choice has come.
    auto presented = ResultReportSheet::present(std::move(report.name), std::move(report.result),
                                                std::move(report.destination), report.kind, window);
    co_return co_await presented;
}

void ShellTaskActions::reveal(const std::vector<Url> &items) {
    // Without a runner for post actions the request has no effect.
    if (const auto &runner = environment_.jobs().postActions()) {
        runner->reveal(items);
    }
}

PostActions ShellTaskActions::queueCompletion() const {
    return environment_.queueCompletion();
}

void ShellTaskActions::setQueueCompletion(const PostActions &actions) {
    environment_.setQueueCompletion(actions);
}

} // namespace kestro
