/*
 * Pins the small value types that describe a job while it runs and after it ends. Progress becomes
 * a fraction, a result decides whether it was a full success and which failures are worth another
 * try, and selections and skip reasons have fixed equality and raw values. Results are built by
 * changing one field of an empty one, so each check depends on that field alone.
 */
#include "KestroCore/EntrySelection.h"
#include "KestroCore/EntrySkip.h"
#include "KestroCore/JobProgress.h"
#include "KestroCore/JobResult.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(JobProgressTest, FractionIsCappedAboveButNotBelow) {
    struct Case {
        std::int64_t completed;
        std::int64_t total;
        std::optional<double> fraction;
    };
    // A total of zero or less gives no fraction, which avoids a division by zero. 150 of 100 is
    // held at 1.0, but -5 of 100 comes through as -0.05, so a caller that needs a lower bound must
    // set it.
    const Case cases[] = {
        {50, 0, std::nullopt}, {50, -1, std::nullopt}, {25, 100, 0.25},
        {150, 100, 1.0},       {-5, 100, -0.05},       {0, 100, 0.0},
    };
    for (const auto &[completed, total, fraction] : cases) {
        const JobProgress progress{.completedBytes = completed, .totalBytes = total};
        EXPECT_EQ(progress.fraction(), fraction) << completed << " of " << total;
    }
}

TEST(JobResultTest, CompleteSuccessNeedsNoIrregularityAndNoFailedVerification) {
    const auto busy = ArchiveError::fileBusy("/tmp/x");
    // An empty result with no verification set already counts as a complete success.
    const JobResult clean;
    JobResult passed = clean;
    passed.verification = JobResult::Verification::passed(0);
    JobResult failedVerification = clean;
    failedVerification.verification = JobResult::Verification::failed(ArchiveError::cancelled());
    JobResult renamed = clean;
    // A renamed entry is enough to lose complete success, even though nothing failed or was
    // skipped.
    renamed.renamed = {{.from = "a:b", .to = "a_b"}};
    JobResult skipped = clean;
    skipped.skipped = {{.entryName = "x", .reason = EntrySkip::Reason::conflictSkipped}};
    JobResult failed = clean;
    failed.failures = {{.entryName = "x", .error = busy}};

    EXPECT_TRUE(clean.isCompleteSuccess());
    EXPECT_TRUE(passed.isCompleteSuccess());
    EXPECT_FALSE(failedVerification.isCompleteSuccess());
    EXPECT_FALSE(renamed.isCompleteSuccess());
    EXPECT_FALSE(skipped.isCompleteSuccess());
    EXPECT_FALSE(failed.isCompleteSuccess());
}

TEST(JobResultTest, RetryableFailuresKeepOnlyTransientErrorsInOrder) {
    JobResult result;
    // A second try can help with a checksum mismatch, an engine failure, missing permission or a
    // busy file. A wrong password, a cancellation and an unsafe path are left out, as repeating
    // the same job would not change them.
    result.failures = {
        {"a", ArchiveError::wrongPassword()},
        {"b", ArchiveError::crcMismatch("b")},
        {"c", ArchiveError::cancelled()},
        {"d", ArchiveError::engineFailed(EngineID::sevenZip, 2, "fatal")},
        {"e", ArchiveError::permissionDenied("/e")},
        {"f", ArchiveError::unsafePath("../f")},
        {"g", ArchiveError::fileBusy("/g")},
    };
    std::vector<std::string> names;
    for (const auto &failure : result.retryableFailures()) {
        names.push_back(failure.entryName);
    }
    // The kept failures stay in their original order.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "d", "e", "g"}));
}

TEST(JobResultTest, VerificationEqualityComparesCaseAndPayload) {
    using Verification = JobResult::Verification;
    EXPECT_EQ(Verification::passed(3), Verification::passed(3));
    EXPECT_NE(Verification::passed(3), Verification::passed(4));
    // Both sides are failures, so the difference must come from the error they carry.
    EXPECT_NE(Verification::failed(ArchiveError::cancelled()), Verification::failed(ArchiveError::notFound("/x")));
    EXPECT_TRUE(Verification::failed(ArchiveError::cancelled()).isFailed());
}

TEST(EntrySelectionTest, ContainsAndEquality) {
    // An empty index list selects nothing; it is not a shorthand for everything.
    const auto none = EntrySelection::indexes({});
    const auto some = EntrySelection::indexes({1, 5});
    EXPECT_FALSE(none.contains(0));
    // The index is not checked against a tree, so even a negative one is contained.
    EXPECT_TRUE(EntrySelection::all().contains(-7));
    EXPECT_TRUE(some.contains(5));
    EXPECT_FALSE(some.contains(2));
    // The order in which indexes are given does not affect equality.
    EXPECT_EQ(some, EntrySelection::indexes({5, 1}));
    EXPECT_NE(none, EntrySelection::all());
}

TEST(EntrySkipTest, ReasonRawValuesAreExactCaseNames) {
    // Going through allCases means that a newly added reason is tested for its round trip as well.
    for (const auto reason : allCases<EntrySkip::Reason>()) {
        EXPECT_EQ(enumFromRaw<EntrySkip::Reason>(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(EntrySkip::Reason::unsupportedEntryType), "unsupportedEntryType");
    EXPECT_EQ(enumFromRaw<EntrySkip::Reason>("UserSkipped"), std::nullopt);
}

} // namespace
} // namespace kestro
