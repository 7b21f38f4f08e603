#pragma once

#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "KestroCore/JobResult.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"
#include "Services/Jobs/PostActions.h"
#include "Services/Jobs/ResultReportChoice.h"
#include "Services/Jobs/ResultReportKind.h"
#include "Services/Stores/TaskRecord.h"

class QWidget;

namespace kestro {

// The result report that stands for a failed record.
struct FailedTaskReport {
    std::string name;
    JobResult result;
    Url destination;
    ResultReportKind kind = ResultReportKind::extract;
};

// Everything the Task Center does to jobs beyond reading the history: the job coordinator's pause, resume and
// cancel, the application's retry and result report, the file manager and the queue-completion choice. The
// composition root provides it; the window only calls it on the main thread.
class TaskActions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void pause(const Uuid &id) = 0;
    virtual void resume(const Uuid &id) = 0;
    virtual void cancel(const Uuid &id) = 0;
    // Runs the record's stored inputs again as a new job with a new record; true when that job returned a result.
    // `window` is the parent of the new job's sheets and prompts; it may be gone by the time they open.
    virtual QCoro::Task<bool> retry(TaskRecord record, QWidget *window) = 0;
    // Completes with how the user closed the report.
    virtual QCoro::Task<ResultReportChoice> presentReport(FailedTaskReport report, QWidget *window) = 0;
    // Selects the items in the file manager, all in one call.
    virtual void reveal(const std::vector<Url> &items) = 0;

    // Not persisted; the application resets it after running it once and then emits `queueCompletionChanged`.
    virtual PostActions queueCompletion() const = 0;
    virtual void setQueueCompletion(const PostActions &actions) = 0;

Q_SIGNALS:
    void queueCompletionChanged();
};

} // namespace kestro
