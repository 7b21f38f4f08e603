#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Services/Stores/TaskHistoryStore.h"
#include "StoreTestSupport.h"

namespace kestro::testing {

// A history with clocks the test moves by hand: the wall clock dates records, the monotonic one times speeds.
struct TaskHistoryFixture {
    StoreEnvironment environment;
    Date clock = *parseIso8601("2026-03-01T10:00:00Z");
    std::chrono::steady_clock::time_point monotonicClock{};
    TaskHistoryStore tasks{environment.container, environment.publisher, [this] { return clock; },
                           [this] { return monotonicClock; }};

    static Date at(const char *time) { return *parseIso8601(std::string("2026-03-01T") + time + "Z"); }

    static TaskPayload testPayload(const char *archive = "/data/a.zip") {
        return {TaskPayload::Test{Url::fileUrl(archive)}};
    }

    TaskRecord add(TaskState state, std::string name = "job", const char *createdAt = "09:00:00") {
        TaskRecord record{.id = Uuid::random(),
                          .kind = TaskKind::extract,
                          .name = std::move(name),
                          .state = std::move(state),
                          .createdAt = at(createdAt)};
        tasks.add(record);
        return record;
    }
    TaskRecord add(TaskRecord record) {
        tasks.add(record);
        return record;
    }
    // Two reports a second apart, so the live figures carry a speed and an estimate.
    void report(const Uuid &id, std::int64_t first, std::int64_t second, std::int64_t total) {
        using namespace std::chrono_literals;
        tasks.setProgress(id, {.completedBytes = first, .totalBytes = total});
        clock += 1s;
        monotonicClock += 1s;
        tasks.setProgress(id, {.completedBytes = second, .totalBytes = total});
    }
};

} // namespace kestro::testing
