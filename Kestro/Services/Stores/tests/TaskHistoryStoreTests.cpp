/*
 * Drives a task history through the life of its jobs: records are added, change state, report
 * progress and finish, and the list is saved to tasks.json. Beside the records the store keeps
 * live figures, such as speed and remaining time, which exist only while a job is active. The
 * fixture supplies two clocks, a wall clock for dates and a steady one for speed, so tests can
 * move them together or apart. The last two tests build their own store to look at what loading
 * does.
 */
#include <algorithm>
#include <chrono>
#include <string>

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Services/Stores/TaskHistoryStore.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::StoreEnvironment;

// A store whose clock the test moves by hand.
struct HistoryFixture : ::testing::Test {
    // Declared before the store, as the clocks are: members are built in this order, and the
    // store's initialiser uses the container and publisher.
    StoreEnvironment environment;
    Date clock = *parseIso8601("2026-03-01T10:00:00Z");
    // Starts at the steady clock's epoch; only differences between two readings matter.
    std::chrono::steady_clock::time_point ticks;
    // Both lambdas read the members at each call, so changing clock or ticks takes effect at once.
    TaskHistoryStore store{environment.container, environment.publisher, [this] { return clock; },
                           [this] { return ticks; }};

    // Time passes for both clocks.
    void advance(std::chrono::milliseconds duration) {
        clock += duration;
        ticks += duration;
    }

    // Each call makes a new random id, so two records with the same content are still different
    // jobs.
    static TaskRecord record(TaskState state = TaskState::queued()) {
        return {.id = Uuid::random(),
                .kind = TaskKind::test,
                .name = "job",
                .state = std::move(state),
                .createdAt = *parseIso8601("2026-03-01T09:00:00Z")};
    }
    static JobProgress progress(std::int64_t completed, std::int64_t total) {
        return {.completedBytes = completed, .totalBytes = total};
    }
    // Throws when the job has no live figures, so a test that expects some fails instead of
    // reading zeros.
    const TaskLiveStats &stats(const Uuid &id) const { return store.live().at(id); }
};

// The limit is 200 records. One active and 200 ended ones make 201, so the oldest ended record
// goes and the active one stays first, although it is older still.
TEST_F(HistoryFixture, TrimsTheOldestEndedRecordsButNeverActiveOnes) {
    const auto firstActive = record(TaskState::running());
    store.add(firstActive);
    for (int index = 0; index < 200; ++index) {
        store.add(record(TaskState::finished()));
    }
    // Index 0 is the active job and index 1 the ended one next in line to go, so this one should
    // move up to index 1 after the next add.
    const auto secondEnded = store.records()[2].id;
    store.add(record());

    ASSERT_EQ(store.records().size(), 200U);
    EXPECT_EQ(store.records()[0].id, firstActive.id);
    EXPECT_EQ(store.records()[1].id, secondEnded);

    store.clearFinished();
    for (int index = 0; index < 201; ++index) {
        store.add(record());
    }
    // Clearing leaves the two active jobs, and 201 more make 203. With no ended record to drop,
    // the list may exceed its limit.
    EXPECT_EQ(store.records().size(), 203U);
}

TEST_F(HistoryFixture, AddingAnExistingIdMovesItToTheEnd) {
    const auto first = record();
    store.add(first);
    store.add(record());
    auto replaced = first;
    replaced.name = "again";
    store.add(replaced);

    ASSERT_EQ(store.records().size(), 2U);
    // The new content wins along with the new position; the old copy is not kept beside it.
    EXPECT_EQ(store.records()[1], replaced);
}

TEST_F(HistoryFixture, StateChangesSaveOnlyWhenTheStateDiffers) {
    const auto job = record();
    store.add(job);
    QSignalSpy changes(&store, &TaskHistoryStore::recordsChanged);
    // With the file gone, its presence later shows whether a save took place.
    std::filesystem::remove(environment.configPath("tasks.json"));

    store.setState(job.id, TaskState::queued());
    EXPECT_FALSE(std::filesystem::exists(environment.configPath("tasks.json")));
    EXPECT_EQ(changes.count(), 0);

    store.setState(job.id, TaskState::running());
    const auto firstStart = clock;
    clock += 10s;
    store.setState(job.id, TaskState::paused());
    store.setState(job.id, TaskState::running());
    // Resuming after a pause keeps the time of the first start, ten seconds before the second.
    EXPECT_EQ(store.records()[0].startedAt, firstStart);
    // Running, paused and running again count; the repeated queued state did not.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(std::filesystem::exists(environment.configPath("tasks.json")));
}

TEST_F(HistoryFixture, SpeedIsSampledAtLeastHalfASecondApart) {
    const auto job = record(TaskState::running());
    store.add(job);

    // The first report only sets the starting point for measuring.
    store.setProgress(job.id, progress(0, 1000));
    EXPECT_EQ(stats(job.id).speedBytesPerSecond, 0);
    advance(200ms);
    store.setProgress(job.id, progress(20, 1000));
    // 200 ms is too soon for a sample, so the 20 bytes are not measured yet. The next sample still
    // counts from the first report.
    EXPECT_EQ(stats(job.id).speedBytesPerSecond, 0);
    advance(300ms);
    store.setProgress(job.id, progress(40, 1000));
    // 40 bytes in the 0.5 s since the first report give 80 bytes per second. No remaining time is
    // offered yet.
    EXPECT_DOUBLE_EQ(stats(job.id).speedBytesPerSecond, 80);
    EXPECT_EQ(stats(job.id).remaining, std::nullopt);
    advance(500ms);
    store.setProgress(job.id, progress(60, 1000));
    // Measured from the last sample and not from the start: 60 - 40 = 20 bytes in 0.5 s. The
    // remaining 940 bytes at 40 per second take 23.5 s.
    EXPECT_DOUBLE_EQ(stats(job.id).speedBytesPerSecond, 40);
    EXPECT_DOUBLE_EQ(stats(job.id).remaining.value(), 23.5);
    advance(500ms);
    store.setProgress(job.id, progress(50, 1000));
    // Progress that goes backwards counts as no speed rather than a negative one. The last
    // estimate stays, since dividing by zero would give none.
    EXPECT_EQ(stats(job.id).speedBytesPerSecond, 0);
    EXPECT_DOUBLE_EQ(stats(job.id).remaining.value(), 23.5);

    EXPECT_EQ(store.records()[0].totalBytes, 1000);
    // The record follows the report even when it is lower than the one before.
    EXPECT_EQ(store.records()[0].processedBytes, 50);
}

TEST_F(HistoryFixture, SpeedFollowsTheMonotonicClockAndNothingIsLeftPastTheTotal) {
    const auto job = record(TaskState::running());
    store.add(job);

    store.setProgress(job.id, progress(0, 1000));
    clock -= 1h; // the wall clock is set back; the job goes on
    ticks += 1s;
    store.setProgress(job.id, progress(500, 1000));
    // 500 bytes in one steady second. By the wall clock the interval would be negative.
    EXPECT_DOUBLE_EQ(stats(job.id).speedBytesPerSecond, 500);
    EXPECT_DOUBLE_EQ(stats(job.id).remaining.value(), 1);

    advance(1s);
    store.setProgress(job.id, progress(1200, 1000)); // more than announced
    EXPECT_DOUBLE_EQ(stats(job.id).speedBytesPerSecond, 700);
    // 1200 of 1000 bytes would leave -200; the estimate stops at zero. The speed still counts the
    // full 700 bytes.
    EXPECT_EQ(stats(job.id).remaining, 0.0);
}

TEST_F(HistoryFixture, FinishingAppliesTheResult) {
    JobResult wrote5000;
    wrote5000.bytesWritten = 5000;
    JobResult withProblems;
    withProblems.failures = {EntryFailure{"a", ArchiveError(ArchiveError::Cancelled{})},
                             EntryFailure{"b", ArchiveError(ArchiveError::Cancelled{})}};
    // The user's own skips are no problems, an item that failed and was left out is one, a rename is a rename.
    using enum EntrySkip::Reason;
    // Counts to four problems with the failures above: a and b failed, c and d were left out. The
    // second mention of a is the same item and is not counted again, and e and f were the user's
    // choice.
    withProblems.skipped = {
        {"c", unsafePath}, {"d", unsupportedEntryType}, {"e", userSkipped}, {"f", conflictSkipped}, {"a", unsafePath}};
    withProblems.renamed = {{"g", "g 2"}};
    withProblems.outputURLs = {Url::fileUrl("/out/x")};

    // An unknown total is taken from the bytes written, so 0 becomes 5000. A known total of 800
    // stays, and success raises the processed bytes from 300 to 800. A failed job keeps its 300,
    // showing how far it got.
    const struct {
        TaskState state;
        JobResult result;
        std::int64_t totalBefore, processedBefore;
        std::int64_t total, processed, problems, renamed;
    } cases[] = {
        {TaskState::finished(), wrote5000, 0, 0, 5000, 5000, 0, 0},
        {TaskState::finished(), JobResult{}, 800, 300, 800, 800, 0, 0},
        {TaskState::failed("x"), withProblems, 800, 300, 800, 300, 4, 1},
    };
    for (const auto &[state, result, totalBefore, processedBefore, total, processed, problems, renamed] : cases) {
        auto job = record(TaskState::running());
        job.totalBytes = totalBefore;
        job.processedBytes = processedBefore;
        store.add(job);
        store.finish(job.id, state, result);
        // Finishing does not reorder the list, so the job just added is still the last one.
        const auto &finished = store.records().back();
        EXPECT_EQ(finished.state, state);
        EXPECT_EQ(finished.finishedAt, clock);
        EXPECT_EQ(finished.totalBytes, total);
        EXPECT_EQ(finished.processedBytes, processed);
        EXPECT_EQ(finished.problemCount, problems);
        EXPECT_EQ(finished.renamedCount, renamed);
        EXPECT_EQ(finished.outputURLs, result.outputURLs);
    }
}

TEST_F(HistoryFixture, ProgressArrivingAfterFinishDoesNotReviveLiveFigures) {
    const auto job = record(TaskState::running());
    store.add(job);
    store.setProgress(job.id, progress(10, 100));
    // Without a result the processed bytes stay at 10 instead of rising to the total, as they do
    // with an empty result.
    store.finish(job.id, TaskState::finished(), std::nullopt);
    EXPECT_FALSE(store.live().contains(job.id));

    // A late report can still be on its way when a job ends. It must change neither the record nor
    // the live figures, which nothing would clear afterwards.
    store.setProgress(job.id, progress(20, 100));

    EXPECT_FALSE(store.live().contains(job.id));
    EXPECT_EQ(store.records()[0].processedBytes, 10);
}

// The copy of a replaced item into the Trash counts its own bytes: the task keeps its figures.
TEST_F(HistoryFixture, ACopyIntoTheTrashLeavesTheTasksFigures) {
    const auto job = record(TaskState::running());
    store.add(job);
    store.setProgress(job.id, progress(100, 100));
    // Long enough for a new sample to be due, so the next report is not passed over merely for
    // coming too soon.
    advance(std::chrono::seconds(1));

    // The item name marks this report as the Trash copy. Its 5 of 3000 bytes must not replace the
    // task's own 100 of 100.
    store.setProgress(job.id, {.completedBytes = 5, .totalBytes = 3000, .trashedItemName = "docs"});

    EXPECT_EQ(store.records()[0].processedBytes, 100);
    EXPECT_EQ(store.records()[0].totalBytes, 100);
}

TEST_F(HistoryFixture, RemovingARunningJobKeepsItsRecordButDropsItsFigures) {
    const auto job = record(TaskState::running());
    store.add(job);
    store.setProgress(job.id, progress(0, 100));
    clock += 1s;
    store.setProgress(job.id, progress(50, 100));

    store.remove(job.id);

    // An active job cannot be taken out of the list, so its end can still be recorded.
    EXPECT_EQ(store.records().size(), 1U);
    EXPECT_FALSE(store.live().contains(job.id));
    // The record is still active, so this report creates live figures again, starting from a speed
    // of zero.
    store.setProgress(job.id, progress(60, 100));
    EXPECT_EQ(stats(job.id).speedBytesPerSecond, 0);
}

// After Keep both the archive stands under another name than the one asked for; the record says where it went.
TEST_F(HistoryFixture, ACreateIsRecordedUnderTheNameItWasWrittenTo) {
    struct Case {
        TaskKind kind;
        const char *planned;
        const char *firstOutput;
        const char *recorded;
    };
    // A created archive takes the file name of its first output. The ending .001 of a split
    // archive is cut off, unless the planned name had it already, as disk.001 does. An extraction
    // keeps the name of its source, whatever folder it wrote to.
    for (const auto &[kind, planned, firstOutput, recorded] : {
             Case{TaskKind::create, "Archive.zip", "Archive (1).zip", "Archive (1).zip"},
             Case{TaskKind::create, "Archive.7z", "Archive (1).7z.001", "Archive (1).7z"},
             Case{TaskKind::create, "Archive.7z", "Archive.7z.001", "Archive.7z"},
             Case{TaskKind::create, "disk.001", "disk (1).001", "disk (1).001"},
             Case{TaskKind::extract, "photos.zip", "photos (1)", "photos.zip"},
         }) {
        auto job = record(TaskState::running());
        job.kind = kind;
        job.name = planned;
        store.add(job);
        JobResult result;
        result.outputURLs = {Url::fileUrl(std::string("/data/") + firstOutput)};

        store.finish(job.id, TaskState::finished(), result);

        // Looked up by id because the jobs of all cases collect in the same store.
        const auto finished = std::ranges::find(store.records(), job.id, &TaskRecord::id);
        ASSERT_NE(finished, store.records().end());
        EXPECT_EQ(finished->name, recorded) << firstOutput;
    }
}

TEST_F(HistoryFixture, DrainedHookFiresWhenTheLastActiveJobEnds) {
    int drained = 0;
    store.setOnQueueDrained([&] { ++drained; });
    const auto first = record(TaskState::running());
    const auto second = record();
    store.add(first);
    store.add(second);

    store.finish(first.id, TaskState::finished());
    // The second job is only queued, but it counts as active and holds the hook back.
    EXPECT_EQ(drained, 0);
    // A cancelled job ends the queue just as a finished one does.
    store.finish(second.id, TaskState::cancelled());
    EXPECT_EQ(drained, 1);
}

TEST(TaskHistoryStore, StartUpCancelsRecordsLeftActiveAndWritesNothing) {
    StoreEnvironment environment;
    const Date startUp = *parseIso8601("2026-03-02T08:00:00Z");
    const Date earlierEnd = *parseIso8601("2026-03-01T08:00:00Z");
    {
        // The block ends the first store before the second one opens the same file, as a restart
        // would.
        TaskHistoryStore previousRun(environment.container, environment.publisher);
        previousRun.add(
            {.id = Uuid::random(), .name = "running", .state = TaskState::running(), .createdAt = earlierEnd});
        previousRun.add({.id = Uuid::random(),
                         .name = "paused",
                         .state = TaskState::paused(),
                         .createdAt = earlierEnd,
                         .finishedAt = earlierEnd});
        previousRun.add(
            {.id = Uuid::random(), .name = "failed", .state = TaskState::failed("bad"), .createdAt = earlierEnd});
    }
    const auto written = environment.readConfig("tasks.json");

    // Start-up has its own fixed time, so an end date set now can be told from one that was saved.
    TaskHistoryStore store(environment.container, environment.publisher, [&] { return startUp; });

    ASSERT_EQ(store.records().size(), 3U);
    EXPECT_EQ(store.records()[0].state, TaskState::cancelled());
    // The running record had no end date and gets the time of the start-up. The paused one below
    // already had a date and keeps it.
    EXPECT_EQ(store.records()[0].finishedAt, startUp);
    EXPECT_EQ(store.records()[1].state, TaskState::cancelled());
    EXPECT_EQ(store.records()[1].finishedAt, earlierEnd);
    EXPECT_EQ(store.records()[2].state, TaskState::failed("bad"));
    EXPECT_TRUE(store.activeRecords().empty());
    // The cancellations exist in memory only until something else causes a save.
    EXPECT_EQ(environment.readConfig("tasks.json"), written);
    StoreEnvironment::settle();
    // Both stores share this publisher, so neither the earlier adds nor the start-up announced
    // anything.
    EXPECT_EQ(environment.postCount(), 0U);
}

TEST(TaskHistoryStore, CorruptFileStartsAnEmptyHistory) {
    StoreEnvironment environment;
    // Valid JSON with one record that cannot be decoded, which is enough to reset the whole
    // history.
    environment.writeConfig("tasks.json", R"({"schemaVersion": 1, "records": [{"id": "x"}]})");
    // Has to start before the store is built, because the message is logged while the constructor
    // loads the file.
    ScopedLogCapture log;

    TaskHistoryStore store(environment.container, environment.publisher);

    EXPECT_TRUE(store.records().empty());
    EXPECT_TRUE(log.sink().contains("tasks.json was corrupt; history reset"));
}

} // namespace
} // namespace kestro
