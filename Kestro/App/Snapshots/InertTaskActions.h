#pragma once

#include "Features/Tasks/TaskActions.h"

namespace kestro {

// Task Center actions that do nothing: a window rendered for a picture must not touch any job.
class InertTaskActions : public TaskActions {
    Q_OBJECT

public:
    using TaskActions::TaskActions;

    void pause(const Uuid &) override {}
    void resume(const Uuid &) override {}
    void cancel(const Uuid &) override {}
    QCoro::Task<bool> retry(TaskRecord, QWidget *) override { co_return false; }
    QCoro::Task<ResultReportChoice> presentReport(FailedTaskReport, QWidget *) override {
        co_return ResultReportChoice::done;
    }
    void reveal(const std::vector<Url> &) override {}
    PostActions queueCompletion() const override { return {}; }
    void setQueueCompletion(const PostActions &) override {}
};

} // namespace kestro
