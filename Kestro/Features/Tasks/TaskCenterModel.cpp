/*
 * Presents the task history as sorted rows, counts, texts and enabled states, and turns commands
 * on the selection into calls on the actions object. Queries read the store anew, and the store's
 * signals are passed on so that views know when to ask again. The model's own state is the
 * selection and the ids in retried_, which withhold a second Retry. Retries and failure reports
 * run as coroutines; what they use may be gone after a wait, so they work on copies and test their
 * pointers again.
 */
#include "Features/Tasks/TaskCenterModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <QWidget>

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "KestroCore/RemainingTime.h"
#include "KestroSupport/FileSystem.h"

namespace kestro {
namespace {

using Case = TaskState::Case;

const char *const unknownText = "\u2014";

// The largest figure shown: sizes that an archive forges may make a rate or an estimate larger than any whole number
// holds, and converting such a value is undefined.
constexpr double largestFigure = 9.0e18;

// The comparison also sends NaN to 0. A value of 1536.7 becomes 1536, and 1e300 becomes 9.0e18,
// which still fits below the 64-bit limit of about 9.22e18.
std::int64_t wholeFigure(double value) {
    return value > 0 ? static_cast<std::int64_t>(std::min(value, largestFigure)) : 0;
}

bool is(const TaskRecord &record, std::initializer_list<Case> cases) {
    return std::ranges::find(cases, record.state.kind()) != cases.end();
}

bool isEnded(const TaskRecord &record) {
    return !record.state.isActive();
}

// A retry runs from the stored payload, so a record without one cannot offer it, however it ended.
bool isRetryable(const TaskRecord &record) {
    return is(record, {Case::cancelled, Case::failed}) && record.payload.has_value();
}

bool isRevealable(const TaskRecord &record) {
    return is(record, {Case::finished}) && (record.destination || !record.outputURLs.empty());
}

// What the file manager shows of a record: the files it wrote, else the folder it wrote into.
std::vector<Url> revealItems(const TaskRecord &record) {
    if (!record.outputURLs.empty()) {
        return record.outputURLs;
    }
    return record.destination ? std::vector<Url>{*record.destination} : std::vector<Url>{};
}

// Zero reads as unknown, so a total not yet determined shows the dash and not a size of zero.
std::string byteCountText(std::int64_t bytes) {
    return bytes < 1 ? unknownText : ByteCountFormatter::fileStyle(bytes);
}

// The root folder stands in when no home folder is found, so a report always gets some
// destination.
Url homeFolderUrl() {
    const auto home = homeFolder();
    return Url::fileUrl(home ? home->string() : "/", true);
}

// A failure that only has the record's reason text, as the report shows failed entries.
JobResult failureResult(const TaskRecord &record) {
    JobResult result;
    result.failures.push_back(
        EntryFailure{record.name, ArchiveError::engineFailed(EngineID::libarchive, -1, record.state.reason())});
    return result;
}

// A test wrote nothing, so its report offers no retry and nothing to show; splits and joins read as extractions.
ResultReportKind reportKind(TaskKind kind) {
    switch (kind) {
    case TaskKind::create:
        return ResultReportKind::create;
    case TaskKind::test:
        return ResultReportKind::test;
    case TaskKind::extract:
    case TaskKind::split:
    case TaskKind::join:
        return ResultReportKind::extract;
    }
    return ResultReportKind::extract;
}

} // namespace

// Record changes and live progress leave as the same signal, so a listener cannot tell them apart
// and has to read again whatever it shows.
TaskCenterModel::TaskCenterModel(TaskHistoryStore &tasks, TaskActions &actions, QObject *parent)
    : QObject(parent), tasks_(tasks), actions_(&actions) {
    connect(&tasks_, &TaskHistoryStore::recordsChanged, this, &TaskCenterModel::historyChanged);
    connect(&tasks_, &TaskHistoryStore::liveChanged, this, &TaskCenterModel::historyChanged);
    connect(&actions, &TaskActions::queueCompletionChanged, this, &TaskCenterModel::queueCompletionChanged);
}

// An equal selection emits nothing, so a view that answers the signal by setting the same
// selection does not start a loop.
void TaskCenterModel::setSelection(Selection selection) {
    if (selection == selection_) {
        return;
    }
    selection_ = std::move(selection);
    Q_EMIT selectionChanged();
}

// Builds the display order from three groups: running and paused in store order, then queued with
// the oldest first, then ended. The sorts are stable, so records with equal dates keep their store
// order. The result holds copies and stays valid when the store changes.
std::vector<TaskRecord> TaskCenterModel::rows() const {
    const auto &records = tasks_.records();
    std::vector<TaskRecord> rows;
    rows.reserve(records.size());
    std::ranges::copy_if(records, std::back_inserter(rows), [](const TaskRecord &record) {
        return is(record, {Case::running, Case::paused});
    });

    std::vector<TaskRecord> queued;
    std::ranges::copy_if(records, std::back_inserter(queued),
                         [](const TaskRecord &record) { return is(record, {Case::queued}); });
    std::ranges::stable_sort(queued, std::less{}, &TaskRecord::createdAt);
    rows.insert(rows.end(), queued.begin(), queued.end());

    std::vector<TaskRecord> ended;
    std::ranges::copy_if(records, std::back_inserter(ended), isEnded);
    // Newest end first; a record without an end date counts as the distant past.
    std::ranges::stable_sort(ended, [](const TaskRecord &left, const TaskRecord &right) {
        return left.finishedAt.value_or(Date::min()) > right.finishedAt.value_or(Date::min());
    });
    rows.insert(rows.end(), ended.begin(), ended.end());
    return rows;
}

int TaskCenterModel::count(TaskState::Case state) const {
    return static_cast<int>(
        std::ranges::count_if(tasks_.records(), [&](const TaskRecord &record) { return is(record, {state}); }));
}

int TaskCenterModel::runningCount() const {
    return count(Case::running);
}

int TaskCenterModel::pausedCount() const {
    return count(Case::paused);
}

int TaskCenterModel::queuedCount() const {
    return count(Case::queued);
}

// Counts by isEnded and not by Case::finished, so it takes in every record that is no longer
// active, whatever its outcome.
int TaskCenterModel::finishedCount() const {
    return static_cast<int>(std::ranges::count_if(tasks_.records(), isEnded));
}

// Filtering rows() gives the display order and drops selected ids that have no record any more.
// The commands loop over these copies, so they may change the store as they go.
std::vector<TaskRecord> TaskCenterModel::selectedRecords() const {
    std::vector<TaskRecord> selected;
    if (selection_.empty()) {
        return selected;
    }
    std::ranges::copy_if(rows(), std::back_inserter(selected),
                         [this](const TaskRecord &record) { return selection_.contains(record.id); });
    return selected;
}

// One fitting record is enough to enable a command, and the command then skips the others: with a
// running and a finished record selected, pause() reaches only the running one. The other can...
// and command pairs mostly follow this pattern.
bool TaskCenterModel::canPause() const {
    return std::ranges::any_of(selectedRecords(), [](const TaskRecord &record) {
        return is(record, {Case::queued, Case::running});
    });
}

bool TaskCenterModel::canResume() const {
    return std::ranges::any_of(selectedRecords(), [](const TaskRecord &record) { return is(record, {Case::paused}); });
}

bool TaskCenterModel::canCancel() const {
    return std::ranges::any_of(selectedRecords(), [](const TaskRecord &record) { return record.state.isActive(); });
}

bool TaskCenterModel::canRetry() const {
    return std::ranges::any_of(selectedRecords(), [this](const TaskRecord &record) { return offersRetry(record); });
}

// A retry already under way blocks through retried_ at once, before any new record with the same
// payload has to appear in the history.
bool TaskCenterModel::offersRetry(const TaskRecord &record) const {
    return isRetryable(record) && !retried_.contains(record.id) && !ranAgainLater(record);
}

// If A failed and B was made later with an equal payload, A yields true and B false, so only B can
// offer Retry. The caller tests isRetryable first; otherwise two records without a payload would
// compare equal. A record no longer in the history yields false.
bool TaskCenterModel::ranAgainLater(const TaskRecord &record) const {
    // The history keeps records in the order they were made: a later one with the same work is its retry, or the
    // same work asked for again, and the newest of them carries the Retry.
    const auto &records = tasks_.records();
    const auto own = std::ranges::find(records, record.id, &TaskRecord::id);
    return own != records.end() && std::any_of(std::next(own), records.end(), [&](const TaskRecord &later) {
               return later.payload == record.payload;
           });
}

bool TaskCenterModel::canReveal() const {
    return std::ranges::any_of(selectedRecords(), isRevealable);
}

bool TaskCenterModel::canRemove() const {
    return std::ranges::any_of(selectedRecords(), isEnded);
}

void TaskCenterModel::pause() {
    for (const auto &record : selectedRecords()) {
        if (is(record, {Case::queued, Case::running}) && actions_) {
            actions_->pause(record.id);
        }
    }
}

void TaskCenterModel::resume() {
    for (const auto &record : selectedRecords()) {
        if (is(record, {Case::paused}) && actions_) {
            actions_->resume(record.id);
        }
    }
}

void TaskCenterModel::cancel() {
    for (const auto &record : selectedRecords()) {
        if (record.state.isActive() && actions_) {
            actions_->cancel(record.id);
        }
    }
}

// The records are chosen before any is marked as retried, since retryInTurn changes what
// offersRetry answers.
void TaskCenterModel::retry(QWidget *window) {
    std::vector<TaskRecord> records;
    std::ranges::copy_if(selectedRecords(), std::back_inserter(records),
                         [this](const TaskRecord &record) { return offersRetry(record); });
    retryInTurn(std::move(records), window);
}

// Runs the retries one after another, each starting when the one before has completed. All ids are
// marked before the first starts, so records still waiting their turn cannot be retried twice.
void TaskCenterModel::retryInTurn(std::vector<TaskRecord> records, QWidget *window) {
    if (records.empty()) {
        return;
    }
    for (const auto &record : records) {
        retried_.insert(record.id);
    }
    Q_EMIT retriesChanged();
    spawnOnMain([self = QPointer<TaskCenterModel>(this), actions = actions_, records = std::move(records),
                 window = QPointer<QWidget>(window)]() -> QCoro::Task<> {
        for (const auto &record : records) {
            // Tested in each round, because the actions object may have gone during the previous
            // wait.
            if (!actions) {
                co_return;
            }
            const bool ranToAResult = co_await actions->retry(record, window.data());
            // A retry that ended without a result may be asked for again.
            if (!ranToAResult && self) {
                self->retried_.erase(record.id);
                Q_EMIT self->retriesChanged();
            }
        }
    });
}

// Gathers the items of the whole selection for a single call: a record with three output files and
// one with only a destination give four items.
void TaskCenterModel::reveal() {
    std::vector<Url> items;
    for (const auto &record : selectedRecords()) {
        const auto own = revealItems(record);
        items.insert(items.end(), own.begin(), own.end());
    }
    if (!items.empty() && actions_) {
        actions_->reveal(items);
    }
}

void TaskCenterModel::remove() {
    for (const auto &record : selectedRecords()) {
        if (isEnded(record)) {
            tasks_.remove(record.id);
        }
    }
    // Clears the whole selection, so active records that were selected stay in the history but are
    // no longer selected.
    setSelection({});
}

// The store is cleared first, so that the selection can be rebuilt from what is left. With A and B
// selected and A cleared away, B stays selected.
void TaskCenterModel::clearFinished() {
    tasks_.clearFinished();
    Selection kept;
    for (const auto &record : tasks_.records()) {
        if (selection_.contains(record.id)) {
            kept.insert(record.id);
        }
    }
    setSelection(std::move(kept));
}

void TaskCenterModel::open(const TaskRecord &record, QWidget *window) {
    switch (record.state.kind()) {
    case Case::finished:
        // reveal() works from the selection, so the record has to be selected first.
        setSelection({record.id});
        reveal();
        return;
    case Case::failed: {
        FailedTaskReport report{record.name, failureResult(record), record.destination.value_or(homeFolderUrl()),
                                reportKind(record.kind)};
        // The record is captured by value, because the caller's reference may not outlive the time
        // the report is open.
        spawnOnMain([self = QPointer<TaskCenterModel>(this), actions = actions_, report = std::move(report), record,
                     window = QPointer<QWidget>(window)]() -> QCoro::Task<> {
            if (!actions) {
                co_return;
            }
            const auto choice = co_await actions->presentReport(report, window.data());
            if (!actions || !self) {
                co_return;
            }
            switch (choice) {
            case ResultReportChoice::done:
                break;
            case ResultReportChoice::retryFailed:
                // Asked again here, since the same work may have been retried while the report was
                // open.
                if (self->offersRetry(record)) {
                    self->retryInTurn({record}, window.data());
                }
                break;
            case ResultReportChoice::showInFinder:
                // Uses the reported record and not the selection, which may have changed in the
                // meantime.
                actions->reveal(revealItems(record));
                break;
            }
        });
        return;
    }
    case Case::queued:
    case Case::running:
    case Case::paused:
    case Case::cancelled:
        return;
    }
}

// Null means no live figures. The pointer leads into the store's live map, so use it at once and
// do not keep it across a change to the store.
const TaskLiveStats *TaskCenterModel::liveStats(const TaskRecord &record) const {
    const auto found = tasks_.live().find(record.id);
    return found == tasks_.live().end() ? nullptr : &found->second;
}

// Nothing means that no meaningful share is known. The order of the tests matters: a finished
// record that skipped everything gives nothing and not 1.0, and live figures go before stored
// ones. Live progress of 150 of 200 bytes gives 0.75, and 250 of 200 is capped at 1.0.
std::optional<double> TaskCenterModel::fraction(const TaskRecord &record) const {
    if (is(record, {Case::queued, Case::cancelled}) || record.skippedEverything) {
        return std::nullopt;
    }
    if (is(record, {Case::finished})) {
        return 1.0;
    }
    if (const auto *live = liveStats(record)) {
        const auto &progress = live->progress;
        // Keeps an unknown total from becoming a division by zero.
        if (progress.totalBytes < 1) {
            return std::nullopt;
        }
        return std::min(static_cast<double>(progress.completedBytes) / static_cast<double>(progress.totalBytes), 1.0);
    }
    if (record.totalBytes < 1) {
        return std::nullopt;
    }
    return static_cast<double>(record.processedBytes) / static_cast<double>(record.totalBytes);
}

std::string TaskCenterModel::speedText(const TaskRecord &record) const {
    const auto *live = liveStats(record);
    // Written as a negated comparison so that a NaN speed also shows the dash.
    if (!is(record, {Case::running}) || !live || !(live->speedBytesPerSecond > 0)) {
        return unknownText;
    }
    return ByteCountFormatter::fileStyle(wholeFigure(live->speedBytesPerSecond)) + "/s";
}

// Only a running record shows an estimate; a paused one gets the dash even if live figures still
// exist for it.
std::string TaskCenterModel::remainingText(const TaskRecord &record) const {
    const auto *live = liveStats(record);
    if (!is(record, {Case::running}) || !live || !live->remaining) {
        return unknownText;
    }
    static constexpr RemainingTime remainingTime{"tasks.remaining %lld", "tasks.remaining.minutes %lld",
                                                 "tasks.remaining.hours %lld %lld"};
    return remainingTime.text(*live->remaining);
}

// Live figures win over the record's stored ones while they exist, here and in totalText, so both
// columns draw on the same source.
std::string TaskCenterModel::processedText(const TaskRecord &record) const {
    const auto *live = liveStats(record);
    return byteCountText(live ? live->progress.completedBytes : record.processedBytes);
}

std::string TaskCenterModel::totalText(const TaskRecord &record) const {
    const auto *live = liveStats(record);
    return byteCountText(live ? live->progress.totalBytes : record.totalBytes);
}

QueueCompletion TaskCenterModel::queueCompletion() const {
    // The qualifier is needed because the member function of the same name hides the free one.
    return actions_ ? kestro::queueCompletion(actions_->queueCompletion()) : QueueCompletion::none;
}

// Replaces the flags as a whole, so flags outside the choice go back to their defaults. Nothing is
// emitted here; queueCompletionChanged comes from the actions object.
void TaskCenterModel::setQueueCompletion(QueueCompletion choice) {
    if (actions_) {
        actions_->setQueueCompletion(postActions(choice));
    }
}

} // namespace kestro
