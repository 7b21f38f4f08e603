/*
 * Keeps the list of tasks, saves it, and works out the speed and remaining time of those that
 * report progress. A task enters through `add`, moves on through `setState` and `setProgress`, and
 * ends in `finish`. `ended_` remembers the finished ids, so that a late progress report cannot
 * bring live figures back. `setProgress` changes records without saving them; their figures reach
 * the file with the next method that saves.
 */
#include "Services/Stores/TaskHistoryStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

namespace kestro {
namespace {

// The name an archive was written under ("Archive (1).zip" after Keep both), without the number of its first part
// when it is a volume set ("Archive (1).7z" for "Archive (1).7z.001").
std::string keptName(const std::string &planned, const std::string &firstOutput) {
    const auto dot = firstOutput.rfind('.');
    // Only digits after the last dot count as a part number: the 001 of "Archive (1).7z.001" does,
    // while "zip" or nothing at all after the dot does not.
    const bool isPart = dot != std::string::npos && dot + 1 < firstOutput.size() &&
                        std::all_of(firstOutput.begin() + static_cast<std::ptrdiff_t>(dot) + 1, firstOutput.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    // Digits that the planned name ends in too belong to the name: with "Report.2024" planned,
    // "Report (1).2024" stays whole.
    if (isPart && !planned.ends_with(firstOutput.substr(dot))) {
        return firstOutput.substr(0, dot);
    }
    return firstOutput;
}

bool isActive(const TaskRecord &record) {
    return record.state.isActive();
}

using Instant = std::chrono::steady_clock::time_point;

double secondsBetween(Instant earlier, Instant later) {
    return std::chrono::duration<double>(later - earlier).count();
}

// One progress report folded into the figures: the speed is the plain rate over at least half a second.
void sample(TaskLiveStats &stats, const JobProgress &progress, Instant now) {
    stats.progress = progress;
    const auto completed = progress.completedBytes;
    // A rate needs two points, so the first report only sets the starting one.
    if (!stats.lastSample) {
        stats.lastSample = TaskLiveStats::Sample{now, completed};
        return;
    }
    const double elapsed = secondsBetween(stats.lastSample->time, now);
    // The old sample stays in place when a report comes too soon, so the measured time goes on
    // growing over the next reports. The progress itself has already been taken.
    if (elapsed < TaskHistoryStore::minimumSampleSeconds) {
        return;
    }
    const double speed = static_cast<double>(completed - stats.lastSample->completedBytes) / elapsed;
    // A byte count that falls would give a negative speed, which is taken as 0; the division below
    // is then skipped.
    stats.speedBytesPerSecond = std::isnan(speed) || speed < 0 ? 0 : speed;
    if (stats.speedBytesPerSecond > 0 && progress.totalBytes > 0) {
        const double fraction =
            std::min(1.0, static_cast<double>(completed) / static_cast<double>(progress.totalBytes));
        if (fraction >= TaskHistoryStore::minimumFractionForEstimate) {
            // A job may report more bytes than it announced; nothing is left then.
            const auto left = std::max<std::int64_t>(0, progress.totalBytes - completed);
            // With 1000 of 4000 bytes done at 500 bytes a second, 3000 / 500 gives 6 seconds.
            stats.remaining = static_cast<double>(left) / stats.speedBytesPerSecond;
        }
    }
    stats.lastSample = TaskLiveStats::Sample{now, completed};
}

} // namespace

TaskHistoryStore::TaskHistoryStore(const Url &container, ConfigurationPublisher &publisher, Clock clock,
                                   MonotonicClock monotonicClock, QObject *parent)
    : QObject(parent), file_("tasks.json", container, publisher, false), clock_(std::move(clock)),
      monotonicClock_(std::move(monotonicClock)) {
    auto loaded = file_.file().load();
    if (auto *history = std::get_if<LoadedJSON<TaskHistoryFile>>(&loaded)) {
        records_ = std::move(history->value.records);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        Log::config().warning("tasks.json was corrupt; history reset");
    }
    // Jobs of an earlier run that never ended cannot resume.
    const Date startedAt = clock_();
    // These changes are made in memory only and reach the file with the next save. An end time
    // already recorded is kept.
    for (auto &record : records_) {
        if (isActive(record)) {
            record.state = TaskState::cancelled();
            record.finishedAt = record.finishedAt.value_or(startedAt);
        }
    }
}

std::vector<TaskRecord> TaskHistoryStore::activeRecords() const {
    std::vector<TaskRecord> active;
    std::ranges::copy_if(records_, std::back_inserter(active), isActive);
    return active;
}

std::optional<TaskState> TaskHistoryStore::state(const Uuid &id) const {
    const auto found = std::ranges::find(records_, id, &TaskRecord::id);
    return found == records_.end() ? std::nullopt : std::optional(found->state);
}

void TaskHistoryStore::add(TaskRecord record) {
    // A record with a known id replaces the old one and moves to the end of the list. Its id also
    // stops counting as ended, or `setProgress` would ignore the new run.
    std::erase_if(records_, [&](const TaskRecord &existing) { return existing.id == record.id; });
    ended_.erase(record.id);
    records_.push_back(std::move(record));
    // Only ended records make room, the earliest in the list first. With a limit of 3, [active,
    // ended, ended, active] loses its second record; when all are active, the list may exceed the
    // limit.
    while (records_.size() > historyLimit) {
        const auto oldestEnded = std::ranges::find_if_not(records_, isActive);
        if (oldestEnded == records_.end()) {
            break;
        }
        records_.erase(oldestEnded);
    }
    save();
    Q_EMIT recordsChanged();
}

void TaskHistoryStore::setState(const Uuid &id, TaskState state) {
    auto *found = record(id);
    if (!found || found->state == state) {
        return;
    }
    // The start time is set once, so a task that enters the running state again keeps its first
    // one.
    if (state.kind() == TaskState::Case::running && !found->startedAt) {
        found->startedAt = clock_();
    }
    found->state = std::move(state);
    save();
    Q_EMIT recordsChanged();
}

void TaskHistoryStore::setProgress(const Uuid &id, const JobProgress &progress) {
    // A replaced item's copy into the Trash has bytes of its own, which are not the task's.
    if (ended_.contains(id) || progress.trashedItemName) {
        return;
    }
    auto &stats = live_[id];
    const auto before = stats;
    sample(stats, progress, monotonicClock_());
    if (stats != before) {
        Q_EMIT liveChanged();
    }
    // Looked up only after the signal, because a slot may change the list and leave an earlier
    // pointer dangling.
    auto *found = record(id);
    if (!found) {
        return;
    }
    // A report without a total keeps the one already known.
    const auto totalBytes = progress.totalBytes > 0 ? progress.totalBytes : found->totalBytes;
    if (found->totalBytes != totalBytes || found->processedBytes != progress.completedBytes) {
        found->totalBytes = totalBytes;
        found->processedBytes = progress.completedBytes;
        Q_EMIT recordsChanged();
    }
}

void TaskHistoryStore::finish(const Uuid &id, TaskState state, const std::optional<JobResult> &result) {
    auto *found = record(id);
    if (!found) {
        return;
    }
    found->state = std::move(state);
    found->finishedAt = clock_();
    if (result) {
        found->outputURLs = result->outputURLs;
        if (found->kind == TaskKind::create && !result->outputURLs.empty()) {
            found->name = keptName(found->name, result->outputURLs.front().lastPathComponent());
        }
        // The job's own count takes the place of the last progress figure; a count of 0 leaves
        // that figure standing.
        if (result->bytesWritten > 0) {
            found->processedBytes = result->bytesWritten;
        }
        // A task whose total was never announced takes the processed bytes as its total.
        if (found->totalBytes == 0) {
            found->totalBytes = found->processedBytes;
        }
        found->problemCount = result->problemCount();
        found->renamedCount = std::ssize(result->renamed);
        found->keptBeside.clear();
        for (const auto &kept : result->keptBeside) {
            found->keptBeside.push_back(kept.to);
        }
        found->skippedEverything = result->skippedEverything();
        // Comes after the byte counts because it overrides them: with 900 bytes written of a total
        // of 1000, a finished task shows 1000, and one that skipped everything shows 0.
        if (found->skippedEverything) {
            found->processedBytes = 0;
        } else if (found->state == TaskState::finished() && found->totalBytes > 0) {
            found->processedBytes = found->totalBytes;
        }
    }
    // A cancelled job keeps nothing of its work (its staging and partial output are removed), so no figure claims any.
    if (found->state == TaskState::cancelled()) {
        found->processedBytes = 0;
    }
    // Marked before the live figures are dropped, so that a report arriving from then on cannot
    // create them again.
    ended_.insert(id);
    eraseLive(id);
    save();
    Q_EMIT recordsChanged();
    // Runs last, when the list is already saved and announced, and on each `finish` of a listed
    // task that leaves none active.
    if (std::ranges::none_of(records_, isActive) && onQueueDrained_) {
        onQueueDrained_();
    }
}

void TaskHistoryStore::remove(const Uuid &id) {
    // An active task stays in the list; only an ended one can be removed.
    const auto removed =
        std::erase_if(records_, [&](const TaskRecord &record) { return record.id == id && !isActive(record); });
    eraseLive(id);
    save();
    if (removed > 0) {
        Q_EMIT recordsChanged();
    }
}

void TaskHistoryStore::clearFinished() {
    const auto removed = std::erase_if(records_, [](const TaskRecord &record) { return !isActive(record); });
    save();
    if (removed > 0) {
        Q_EMIT recordsChanged();
    }
}

// The pointer leads into `records_` and is valid only until a record is added or erased, so it
// must not be kept.
TaskRecord *TaskHistoryStore::record(const Uuid &id) {
    const auto found = std::ranges::find(records_, id, &TaskRecord::id);
    return found == records_.end() ? nullptr : &*found;
}

void TaskHistoryStore::save() const {
    file_.save(TaskHistoryFile{.schemaVersion = 1, .records = records_});
}

void TaskHistoryStore::eraseLive(const Uuid &id) {
    // A task that has no live figures raises no signal here.
    if (live_.erase(id) > 0) {
        Q_EMIT liveChanged();
    }
}

} // namespace kestro
