/*
 * Converts the task history to and from a JSON object with two keys, the schema version and the
 * records, both of which reading requires.
 */
#include "Services/Stores/TaskHistoryFile.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const TaskHistoryFile &file) {
    json = {{"schemaVersion", file.schemaVersion}, {"records", file.records}};
}

void from_json(const nlohmann::json &json, TaskHistoryFile &file) {
    file.schemaVersion = json::readRequired<int>(json, "schemaVersion");
    file.records = json::readRequired<std::vector<TaskRecord>>(json, "records");
}

} // namespace kestro
