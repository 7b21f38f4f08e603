#pragma once

#include <utility>
#include <vector>

#include <QWidget>

#include "Features/Tasks/TaskActions.h"
#include "Services/Stores/TaskHistoryStore.h"

namespace kestro::testing {

// Records every call. Pause and resume change the record's state as the job coordinator does; a
// retry stays open until the test emits `finishOne`, so tests can see that retries run one after the other.
class FakeTaskActions : public TaskActions {
    Q_OBJECT

public:
    explicit FakeTaskActions(TaskHistoryStore &tasks) : tasks_(tasks) {}

    std::vector<Uuid> paused, resumed, cancelled;
    std::vector<std::pair<Uuid, QWidget *>> retried;
    std::vector<std::pair<FailedTaskReport, QWidget *>> reports;
    // How every report is closed.
    ResultReportChoice reportChoice = ResultReportChoice::done;
    std::vector<std::vector<Url>> revealed;
    PostActions completion;
    // Retries that have started and not yet been finished.
    int openRetries = 0;
    // What a finished retry answers: whether its job ran to a result.
    bool retryResult = true;

    void pause(const Uuid &id) override;
    void resume(const Uuid &id) override;
    void cancel(const Uuid &id) override;
    QCoro::Task<bool> retry(TaskRecord record, QWidget *window) override;
    QCoro::Task<ResultReportChoice> presentReport(FailedTaskReport report, QWidget *window) override;
    void reveal(const std::vector<Url> &items) override;
    PostActions queueCompletion() const override;
    void setQueueCompletion(const PostActions &actions) override;

Q_SIGNALS:
    // Ends the retry that is waiting.
    void finishOne();

private:
    TaskHistoryStore &tasks_;
};

} // namespace kestro::testing
