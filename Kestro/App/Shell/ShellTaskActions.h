#pragma once

#include "Features/Tasks/TaskActions.h"

namespace kestro {

class AppEnvironment;

// What the Task Center does to jobs, over the environment's coordinator, post-action runner and queue-completion
// choice.
class ShellTaskActions : public TaskActions {
    Q_OBJECT

public:
    explicit ShellTaskActions(AppEnvironment &environment, QObject *parent = nullptr);

    void pause(const Uuid &id) override;
    void resume(const Uuid &id) override;
    void cancel(const Uuid &id) override;
    QCoro::Task<bool> retry(TaskRecord record, QWidget *window) override;
    QCoro::Task<ResultReportChoice> presentReport(FailedTaskReport report, QWidget *window) override;
    void reveal(const std::vector<Url> &items) override;
    PostActions queueCompletion() const override;
    void setQueueCompletion(const PostActions &actions) override;

private:
    AppEnvironment &environment_;
};

} // namespace kestro
