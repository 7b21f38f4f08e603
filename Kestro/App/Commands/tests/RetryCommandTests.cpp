/*
 * Retries failed extract and create jobs from their history records, then checks the answer, the
 * files on disk and the records left behind. A test builds a failed record whose payload holds the
 * sources and options, hands it to retry() through awaitTask, and reads the harness's error and
 * record lists. The answer is true when the work was done again, and false when the archive cannot
 * be read, the password is gone or the record has no payload.
 */
#include <gtest/gtest.h>

#include "CommandsHarness.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;
using testing::failedRecord;

// The archive was damaged the first time; now it is whole again, and the retry extracts it as a new job with
// none of the first job's post-actions.
TEST(RetryCommand, ARetriedExtractRunsAsANewRecordedJob) {
    CommandsHarness harness;
    const auto archive = harness.zip("in", "alpha");
    const auto old =
        failedRecord(TaskKind::extract, TaskPayload{TaskPayload::Extract{archive, ExtractDestination::namedFolder(),
                                                                         ConflictPolicy::rename, true, std::nullopt}});
    // With the old record in the history, the two records counted below are the failed job and its
    // retry; a retry that reused the old record would leave one.
    harness.jobs.tasks.add(old);

    const bool done = awaitTask<bool>([&] { return harness.commands.retry(old, {}); });

    EXPECT_TRUE(done);
    EXPECT_TRUE(harness.exists("in/alpha/alpha.txt"));
    const auto records = harness.records(TaskKind::extract);
    ASSERT_EQ(records.size(), 2U);
    // Counted over all kinds this time, so the retry has recorded no job of another kind either.
    EXPECT_EQ(harness.jobs.tasks.records().size(), 2U);
    EXPECT_TRUE(harness.jobs.actions->calls.empty());
}

TEST(RetryCommand, AnExtractWhoseArchiveStillCannotBeReadShowsTheErrorAndAnswersFalse) {
    CommandsHarness harness;
    const auto archive = harness.damaged("in", "broken");
    // This record is not added to the history: retry() works from the record it is handed.
    const auto old =
        failedRecord(TaskKind::extract, TaskPayload{TaskPayload::Extract{archive, ExtractDestination::namedFolder(),
                                                                         ConflictPolicy::rename, true, std::nullopt}});

    EXPECT_FALSE(awaitTask<bool>([&] { return harness.commands.retry(old, {}); }));
    EXPECT_EQ(harness.jobs.errorsShown.size(), 1U);
}

// The history keeps no password: the retry fails instead of writing the archive without encryption.
TEST(RetryCommand, AnEncryptedCreateFailsWithPasswordRequiredAndWritesNothing) {
    CommandsHarness harness;
    harness.scratch.write("in/secret.txt", "secret");
    CreateOptions options{
        .format = ArchiveFormat::sevenZip, .encryption = EncryptionMethod::aes256, .password = "kept nowhere"};
    const auto old =
        failedRecord(TaskKind::create,
                     TaskPayload{TaskPayload::Create{{harness.url("in/secret.txt")}, CreateOptionsSnapshot(options)}});

    EXPECT_FALSE(awaitTask<bool>([&] { return harness.commands.retry(old, {}); }));
    ASSERT_EQ(harness.jobs.errorsShown.size(), 1U);
    EXPECT_EQ(harness.jobs.errorsShown[0].caseName(), "passwordRequired");
    EXPECT_FALSE(harness.exists("in/secret.7z"));
    // The old record never entered the history, so an empty list means the retry recorded no job,
    // not even a failed one.
    EXPECT_TRUE(harness.records(TaskKind::create).empty());
}

TEST(RetryCommand, AnUnencryptedCreateIsMadeAgainAndARecordWithoutPayloadIsNot) {
    CommandsHarness harness;
    harness.scratch.write("in/plain.txt", "plain");
    const auto old = failedRecord(
        TaskKind::create,
        TaskPayload{TaskPayload::Create{{harness.url("in/plain.txt")}, CreateOptionsSnapshot(CreateOptions{})}});
    // The copy differs from the record only in its missing payload, which leaves nothing to tell
    // what to pack.
    auto bare = old;
    bare.payload.reset();

    EXPECT_TRUE(awaitTask<bool>([&] { return harness.commands.retry(old, {}); }));
    EXPECT_TRUE(harness.exists("in/plain.zip"));
    EXPECT_FALSE(awaitTask<bool>([&] { return harness.commands.retry(bare, {}); }));
    // The one record belongs to the first retry; the one without a payload added none.
    EXPECT_EQ(harness.records(TaskKind::create).size(), 1U);
}

} // namespace
} // namespace kestro
