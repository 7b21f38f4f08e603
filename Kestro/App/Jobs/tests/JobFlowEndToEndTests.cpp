/*
 * Runs whole jobs through the coordinator on real files in a scratch folder, then checks both what
 * is on disk and what the user would be told. Each test prepares its input, starts one flow with
 * awaitTask, which waits for its result, and reads the harness for toasts, errors and task
 * records. Prompts and reports that would wait for a person are replaced by coroutines that answer
 * at once; these must be set before the flow starts. Tests that need an archive made or read by
 * 7zz are skipped where it is not installed.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::CoordinatorHarness;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, so a
// missing output fails the comparison instead of throwing.
std::string contents(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The real split and join operations, run as recorded jobs, give back the very bytes they started from.
TEST(JobFlowEndToEnd, ASplitThenJoinedFileKeepsItsBytes) {
    testing::ScratchFolder scratch;
    std::string bytes;
    // Two full volumes and 123 bytes more, so the split has to produce three parts, the last of
    // them short.
    for (std::int64_t index = 0; index < 2 * VolumeSize::minimumVolumeBytes + 123; ++index) {
        // Steps through the values 0 to 250 in a scrambled order that repeats every 251 bytes:
        // index 1 gives 31, index 9 gives 279 % 251 = 28. Lost or repeated bytes therefore show up
        // in the comparison.
        bytes.push_back(static_cast<char>((index * 31) % 251));
    }
    scratch.write("in/movie.bin", bytes);
    fs::create_directories(scratch / "parts");
    fs::create_directories(scratch / "joined");

    CoordinatorHarness harness;
    const SplitPlan split(Url::fileUrl((scratch / "in/movie.bin").string()), VolumeSize::minimumVolumeBytes,
                          Url::fileUrl((scratch / "parts").string(), true), OutputConflictPolicy::ask);
    const auto parts = awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.split(split, nullptr); });
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->outputURLs.size(), 3U);

    // Only the first part is handed over; the join has to find the other two beside it.
    const JoinPlan join(parts->outputURLs.front(), Url::fileUrl((scratch / "joined/movie.bin").string()),
                        OutputConflictPolicy::ask);
    const auto joined = awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.join(join, nullptr); });
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(contents(scratch / "joined/movie.bin"), bytes);
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.joined %@", {"movie.bin"}));
    EXPECT_TRUE(harness.errorsShown.empty());
}

// A real extraction over a file that is already there, answered "rename" through the conflict prompt.
TEST(JobFlowEndToEnd, AnExtractionConflictAnsweredRenameKeepsBothFiles) {
    if (!fs::exists("/usr/bin/7zz")) {
        GTEST_SKIP() << "no 7zz";
    }
    testing::ScratchFolder scratch;
    scratch.write("in/notes.txt", "from the archive\n");
    // Run from inside the folder so that the entry is stored as plain notes.txt, which then
    // collides with out/notes.txt.
    scratch.run("cd in && 7zz a ../notes.zip notes.txt >/dev/null");
    // The two texts differ so that the checks at the end can tell which file kept which name.
    scratch.write("out/notes.txt", "already here\n");
    const auto archive = Url::fileUrl((scratch / "notes.zip").string());
    // The extraction works from a finished listing, so the archive is listed here first, outside
    // the job queue.
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));

    CoordinatorHarness harness;
    std::vector<std::string> asked;
    harness.coordinator.conflictPrompt = [&](Url url, JobCoordinator::Window) -> QCoro::Task<ConflictDecision> {
        asked.push_back(url.lastPathComponent());
        co_return ConflictDecision::rename;
    };
    // A rename is reported; the report answers at once here.
    harness.coordinator.reportPresenter = [](std::string, JobResult, Url,
                                             JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        co_return ResultReportChoice::done;
    };
    const auto result = awaitTask<std::optional<JobResult>>([&] {
        return harness.coordinator.extract(JobCoordinator::ExtractRequest{
            .listing = listing,
            .options = ExtractOptions{.destination =
                                          ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                                      .conflictPolicy = ConflictPolicy::ask}});
    });
    ASSERT_TRUE(result.has_value());
    // One entry collides, so the prompt must come exactly once, with the name of the file in the
    // way.
    EXPECT_EQ(asked, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(contents(scratch / "out/notes.txt"), "already here\n");
    // The newcomer takes the numbered name; the file that was there first keeps its own name and
    // contents.
    EXPECT_EQ(contents(scratch / "out/notes (1).txt"), "from the archive\n");
}

// A real creation with verification: the archive is written, tested, and the toast says it was verified.
TEST(JobFlowEndToEnd, ACreationWithVerificationWritesAVerifiedArchive) {
    if (!fs::exists("/usr/bin/7zz")) {
        GTEST_SKIP() << "no 7zz";
    }
    testing::ScratchFolder scratch;
    scratch.write("in/docs/a.txt", "alpha\n");
    scratch.write("in/docs/b.txt", std::string(20'000, 'b'));
    fs::create_directories(scratch / "out");

    CoordinatorHarness harness;
    const auto result = awaitTask<std::optional<JobResult>>([&] {
        // No archive name is given: the single input folder, docs, supplies it, hence docs.7z
        // below.
        return harness.coordinator.create(JobCoordinator::CreateRequest{
            .inputs = {Url::fileUrl((scratch / "in/docs").string(), true)},
            .options = CreateOptions{.format = ArchiveFormat::sevenZip,
                                     .outputDirectory = Url::fileUrl((scratch / "out").string(), true),
                                     .verifyAfterCreate = true}});
    });
    ASSERT_TRUE(result.has_value());
    // Verification is present only if the test after writing really ran, so its presence is
    // checked before its outcome.
    ASSERT_TRUE(result->verification.has_value());
    EXPECT_FALSE(result->verification->isFailed());
    EXPECT_TRUE(fs::exists(scratch / "out/docs.7z"));
    // The second value in the toast is not known here and is formatted as empty, so just the first
    // ten characters are compared.
    EXPECT_TRUE(harness.toastText().startsWith(
        QString::fromStdString(L10n::format("toast.compressedVerified %@ %@", {"docs.7z", ""})).left(10)));
}

// A zip whose stored data was overwritten lists fine but fails its test: the flow says so, never that it passed.
TEST(JobFlowEndToEnd, TestingADamagedZipReportsTheDamage) {
    if (!fs::exists("/usr/bin/7zz")) {
        GTEST_SKIP() << "no 7zz";
    }
    testing::ScratchFolder scratch;
    scratch.write("in/a.txt", std::string(50'000, 'a'));
    scratch.write("in/b.txt", std::string(50'000, 'b'));
    // Level 0 stores the entries without compressing them, which makes the position of the first
    // entry's data predictable.
    scratch.run("cd in && 7zz a -mx=0 ../broken.zip a.txt b.txt >/dev/null");
    {
        // Stored entries keep their bytes as they are: overwrite some of the first entry's data.
        std::fstream file(scratch / "broken.zip", std::ios::in | std::ios::out | std::ios::binary);
        // The first entry's short header is followed by 50,000 data bytes, so bytes 1000 to 1099
        // fall inside a.txt. The zip's directory at the end stays intact, which is why listing
        // still works, while the checksum of a.txt no longer matches.
        file.seekp(1000);
        file << std::string(100, 'X');
    }
    const auto archive = Url::fileUrl((scratch / "broken.zip").string());
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));

    CoordinatorHarness harness;
    std::optional<JobResult> reported;
    harness.coordinator.reportPresenter = [&](std::string, JobResult result, Url,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        reported = std::move(result);
        co_return ResultReportChoice::done;
    };
    const auto tested =
        awaitTask<std::optional<TestResult>>([&] { return harness.coordinator.test(listing, std::nullopt, nullptr); });
    // Damage may come back as a test result with failures or as an error with no result; either is
    // accepted as long as the user is told.
    if (tested) {
        EXPECT_FALSE(tested->isOK());
        ASSERT_TRUE(reported.has_value());
        EXPECT_FALSE(reported->failures.empty());
    } else {
        EXPECT_EQ(harness.errorsShown.size(), 1U);
    }
    // A toast would announce success, so there must be none on either path.
    EXPECT_TRUE(harness.toastText().isEmpty());
    // A test that finds damage still leaves its one record in the task list.
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().kind, TaskKind::test);
}

} // namespace
} // namespace kestro
