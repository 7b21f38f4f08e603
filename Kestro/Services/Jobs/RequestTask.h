#pragma once

#include <optional>
#include <utility>

#include <QPointer>

#include "KestroSupport/Uuid.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "Services/Stores/TaskState.h"

namespace kestro {

// The one task record of a user's request, however many jobs its flow runs on the way (a first pass that finds a
// password missing, a password typed wrong, a busy file tried again): its first job records it, each later job runs
// under the same id, and a failure that the flow may still get past ends the record only when the flow ends with it.
// Shared by the flows that hand the request on; the last one to let go ends what is still open.
class RequestTask {
public:
    explicit RequestTask(TaskHistoryStore *tasks) : tasks_(tasks) {}
    RequestTask(const RequestTask &) = delete;
    RequestTask &operator=(const RequestTask &) = delete;
    ~RequestTask() {
        if (tasks_ && id_ && pendingEnd_) {
            tasks_->finish(*id_, std::move(*pendingEnd_));
        }
    }

    // The record's id once the first job recorded it.
    const std::optional<Uuid> &id() const { return id_; }
    void recorded(const Uuid &id) { id_ = id; }
    // The state the record ends in unless another job of the request runs first. Until then no job of the request
    // runs, and its record says it waits.
    void holdEnd(TaskState state) {
        pendingEnd_ = std::move(state);
        if (tasks_ && id_) {
            tasks_->setState(*id_, TaskState::queued());
        }
    }
    void resume() { pendingEnd_.reset(); }
    // The user gave the request up at a question it waited on (a password prompt dismissed): the failure that led
    // to the question is not how it ended.
    void givenUp() {
        if (pendingEnd_) {
            pendingEnd_ = TaskState::cancelled();
        }
    }

private:
    QPointer<TaskHistoryStore> tasks_;
    std::optional<Uuid> id_;
    std::optional<TaskState> pendingEnd_;
};

} // namespace kestro
