#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Services/Stores/TaskRecord.h"

namespace kestro {

// The content of "tasks.json", oldest record first.
struct TaskHistoryFile {
    int schemaVersion = 1;
    std::vector<TaskRecord> records{};

    bool operator==(const TaskHistoryFile &) const = default;
};

void to_json(nlohmann::json &json, const TaskHistoryFile &file);
void from_json(const nlohmann::json &json, TaskHistoryFile &file);

} // namespace kestro
