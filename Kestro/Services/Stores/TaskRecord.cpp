/*
 * Writes a history record as one JSON object and reads it back. Fields with a plain value are
 * written each time, while unset, empty or false extras are left out to keep the record small. The
 * reader mirrors this: it insists on the basic fields and fills in a default for the extras.
 */
#include "Services/Stores/TaskRecord.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const TaskRecord &record) {
    json = {
        {"id", record.id},
        {"kind", record.kind},
        {"name", record.name},
        {"state", record.state},
        {"createdAt", record.createdAt},
        {"totalBytes", record.totalBytes},
        {"processedBytes", record.processedBytes},
        {"outputURLs", record.outputURLs},
        {"problemCount", record.problemCount},
        {"renamedCount", record.renamedCount},
    };
    // These additions must come after the assignment above, which replaces the whole JSON value.
    json::writeOptional(json, "startedAt", record.startedAt);
    json::writeOptional(json, "finishedAt", record.finishedAt);
    json::writeOptional(json, "destination", record.destination);
    json::writeOptional(json, "payload", record.payload);
    // An empty list gets no key; the reader turns the missing key back into an empty list.
    if (!record.keptBeside.empty()) {
        json["keptBeside"] = record.keptBeside;
    }
    // Only true is stored, since a missing key reads as false.
    if (record.skippedEverything) {
        json["skippedEverything"] = true;
    }
}

} // namespace kestro

kestro::TaskRecord nlohmann::adl_serializer<kestro::TaskRecord>::from_json(const json &value) {
    using kestro::json::readOptional;
    using kestro::json::readRequired;
    // Designated initializers must keep the order in which `TaskRecord` declares its fields. A
    // field without a line here silently takes its default on loading. A new field should be read
    // as optional with a fallback, as `renamedCount` is, because a required one would reject
    // records saved before it.
    return {
        .id = readRequired<kestro::Uuid>(value, "id"),
        .kind = readRequired<kestro::TaskKind>(value, "kind"),
        .name = readRequired<std::string>(value, "name"),
        .state = readRequired<kestro::TaskState>(value, "state"),
        .createdAt = readRequired<kestro::Date>(value, "createdAt"),
        .startedAt = readOptional<kestro::Date>(value, "startedAt"),
        .finishedAt = readOptional<kestro::Date>(value, "finishedAt"),
        .totalBytes = readRequired<std::int64_t>(value, "totalBytes"),
        .processedBytes = readRequired<std::int64_t>(value, "processedBytes"),
        .destination = readOptional<kestro::Url>(value, "destination"),
        .outputURLs = readRequired<std::vector<kestro::Url>>(value, "outputURLs"),
        .payload = readOptional<kestro::TaskPayload>(value, "payload"),
        .problemCount = readRequired<std::int64_t>(value, "problemCount"),
        .keptBeside = readOptional<std::vector<std::string>>(value, "keptBeside").value_or(std::vector<std::string>{}),
        // Absent from the records of earlier versions.
        .renamedCount = readOptional<std::int64_t>(value, "renamedCount").value_or(0),
        .skippedEverything = readOptional<bool>(value, "skippedEverything").value_or(false),
    };
}
