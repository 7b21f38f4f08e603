#pragma once

#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace kestro {

// Where a recorded job stands. Queued, running and paused are active; the others are final.
class TaskState {
public:
    enum class Case { queued, running, paused, finished, cancelled, failed };

    // A state without reason; use `failed` for a failure.
    explicit TaskState(Case kind = Case::queued) : case_(kind) {}

    static TaskState queued() { return TaskState(Case::queued); }
    static TaskState running() { return TaskState(Case::running); }
    static TaskState paused() { return TaskState(Case::paused); }
    static TaskState finished() { return TaskState(Case::finished); }
    static TaskState cancelled() { return TaskState(Case::cancelled); }
    static TaskState failed(std::string reason) { return {Case::failed, std::move(reason)}; }

    Case kind() const { return case_; }
    // Empty unless failed.
    const std::string &reason() const { return reason_; }
    bool isActive() const { return case_ == Case::queued || case_ == Case::running || case_ == Case::paused; }

    bool operator==(const TaskState &) const = default;

private:
    TaskState(Case kind, std::string reason) : case_(kind), reason_(std::move(reason)) {}
    Case case_;
    std::string reason_;
};

// {"queued": {}} ... {"failed": {"reason": "..."}}; reading ignores members that name no case.
void to_json(nlohmann::json &json, const TaskState &state);
void from_json(const nlohmann::json &json, TaskState &state);

} // namespace kestro
