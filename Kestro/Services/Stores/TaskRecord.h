#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"
#include "Services/Stores/TaskKind.h"
#include "Services/Stores/TaskPayload.h"
#include "Services/Stores/TaskState.h"

namespace kestro {

// One recorded job of the task history.
struct TaskRecord {
    Uuid id;
    TaskKind kind = TaskKind::extract;
    std::string name;
    TaskState state;
    Date createdAt;
    // The first time the job entered running.
    std::optional<Date> startedAt = std::nullopt;
    std::optional<Date> finishedAt = std::nullopt;
    // 0 until a total is reported.
    std::int64_t totalBytes = 0;
    std::int64_t processedBytes = 0;
    std::optional<Url> destination = std::nullopt;
    std::vector<Url> outputURLs{};
    std::optional<TaskPayload> payload = std::nullopt;
    // The result's problems (`JobResult::problemCount`), old items kept beside their replacements included.
    std::int64_t problemCount = 0;
    // The names of the old items kept beside their replacements.
    std::vector<std::string> keptBeside{};
    // The result's entries written under a new name: no problem, told as renames.
    std::int64_t renamedCount = 0;
    // Every item was skipped: the job ended without writing anything.
    bool skippedEverything = false;

    bool operator==(const TaskRecord &) const = default;
};

// Optional fields are left out when unset; reading is strict.
void to_json(nlohmann::json &json, const TaskRecord &record);

} // namespace kestro

// A record has no empty identity to read into, so reads construct one.
template <> struct nlohmann::adl_serializer<kestro::TaskRecord> {
    static void to_json(json &json, const kestro::TaskRecord &record) { kestro::to_json(json, record); }
    static kestro::TaskRecord from_json(const json &json);
};
