#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Features/Tasks/QueueCompletion.h"
#include "Features/Tasks/TaskActions.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Services/Stores/TaskRecord.h"

class QWidget;

namespace kestro {

// The logic behind the Task Center: the task history as ordered rows, the user's selection, which actions the
// selection allows, the actions themselves and the per-row texts. It owns no job and no record; every derived value
// is read afresh from the history, so it follows every change there.
class TaskCenterModel : public QObject {
    Q_OBJECT

public:
    using Selection = std::unordered_set<Uuid>;

    TaskCenterModel(TaskHistoryStore &tasks, TaskActions &actions, QObject *parent = nullptr);

    // Ids of records no longer in the history may stay selected; everything derived ignores them.
    const Selection &selection() const { return selection_; }
    void setSelection(Selection selection);

    // Running and paused in stored order, then queued oldest first, then ended newest first.
    std::vector<TaskRecord> rows() const;
    int runningCount() const;
    int pausedCount() const;
    int queuedCount() const;
    int finishedCount() const;
    std::vector<TaskRecord> selectedRecords() const;

    bool canPause() const;
    bool canResume() const;
    bool canCancel() const;
    bool canRetry() const;
    bool canReveal() const;
    bool canRemove() const;

    void pause();
    void resume();
    void cancel();
    // Re-runs the selected cancelled and failed records that have stored inputs, one after the other. A record whose
    // retry is running, or ran to a result, is not retried again: that would do its work twice.
    void retry(QWidget *window);
    void reveal();
    // Removes the selected ended records and empties the selection.
    void remove();
    void clearFinished();
    // The double-click on a row: reveals a finished record, reports a failed one, ignores the others.
    void open(const TaskRecord &record, QWidget *window);

    // 0...1 from the live figures; the stored counts are not capped. None when no total is known, and for a job
    // that has not started, was cancelled or skipped everything: it wrote nothing.
    std::optional<double> fraction(const TaskRecord &record) const;
    std::string speedText(const TaskRecord &record) const;
    std::string remainingText(const TaskRecord &record) const;
    std::string processedText(const TaskRecord &record) const;
    std::string totalText(const TaskRecord &record) const;

    QueueCompletion queueCompletion() const;
    void setQueueCompletion(QueueCompletion choice);

Q_SIGNALS:
    void selectionChanged();
    // The history's records or live figures changed.
    void historyChanged();
    void queueCompletionChanged();
    // A record's retry started or ended without a result, which changes what Retry offers.
    void retriesChanged();

private:
    int count(TaskState::Case state) const;
    const TaskLiveStats *liveStats(const TaskRecord &record) const;
    bool offersRetry(const TaskRecord &record) const;
    // Whether a later record runs the same work: the record's retry, whatever became of it.
    bool ranAgainLater(const TaskRecord &record) const;
    void retryInTurn(std::vector<TaskRecord> records, QWidget *window);

    TaskHistoryStore &tasks_;
    QPointer<TaskActions> actions_;
    Selection selection_;
    std::unordered_set<Uuid> retried_;
};

} // namespace kestro
