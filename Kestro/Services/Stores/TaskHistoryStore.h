#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>

#include "KestroCore/JobProgress.h"
#include "KestroCore/JobResult.h"
#include "KestroSupport/Date.h"
#include "Services/Stores/ConfigurationFile.h"
#include "Services/Stores/TaskHistoryFile.h"
#include "Services/Stores/TaskLiveStats.h"
#include "Services/Stores/TaskRecord.h"

namespace kestro {

// The history of recorded jobs, kept in "tasks.json", and the live figures of the jobs in progress. At most 200
// records are kept, except that records of active jobs are never dropped.
class TaskHistoryStore : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t historyLimit = 200;
    static constexpr double minimumSampleSeconds = 0.5;
    static constexpr double minimumFractionForEstimate = 0.05;

    // Loads "tasks.json"; records left active by an earlier run become cancelled. Writes nothing. `clock` dates the
    // records; `monotonicClock` times the speed samples.
    TaskHistoryStore(
        const Url &container, ConfigurationPublisher &publisher, Clock clock = &kestro::now,
        MonotonicClock monotonicClock = [] { return std::chrono::steady_clock::now(); }, QObject *parent = nullptr);

    const std::vector<TaskRecord> &records() const { return records_; }
    const std::unordered_map<Uuid, TaskLiveStats> &live() const { return live_; }
    std::vector<TaskRecord> activeRecords() const;
    // None for an id without a record.
    std::optional<TaskState> state(const Uuid &id) const;

    // Replaces a record with the same id, appends, trims to the limit and saves.
    void add(TaskRecord record);
    // Saves only when the state really changes; the first `running` sets `startedAt`.
    void setState(const Uuid &id, TaskState state);
    // Updates the live figures and the record's byte counts without saving. Reports that arrive after the job was
    // finished are dropped.
    void setProgress(const Uuid &id, const JobProgress &progress);
    void finish(const Uuid &id, TaskState state, const std::optional<JobResult> &result = std::nullopt);
    // Removes the record unless it is active; its live figures go in any case.
    void remove(const Uuid &id);
    void clearFinished();

    // Called when `finish` leaves no active record.
    void setOnQueueDrained(std::function<void()> hook) { onQueueDrained_ = std::move(hook); }

Q_SIGNALS:
    void recordsChanged();
    void liveChanged();

private:
    TaskRecord *record(const Uuid &id);
    void save() const;
    void eraseLive(const Uuid &id);

    ConfigurationFile<TaskHistoryFile> file_;
    Clock clock_;
    MonotonicClock monotonicClock_;
    std::vector<TaskRecord> records_;
    std::unordered_map<Uuid, TaskLiveStats> live_;
    // Jobs ended by `finish` in this run, whose late progress reports must not bring back live figures.
    std::unordered_set<Uuid> ended_;
    std::function<void()> onQueueDrained_;
};

} // namespace kestro
