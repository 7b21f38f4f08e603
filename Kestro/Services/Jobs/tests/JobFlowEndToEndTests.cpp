/*
 * Runs whole coordinator flows on real files in scratch folders: splitting, joining, extracting,
 * creating and testing. Most tests build an archive with 7zz, list it, give the listing to the
 * coordinator and await the flow, with prompts and reports replaced by coroutines that answer at
 * once. They then compare the files on disk with the result, the questions asked, the reports and
 * the toast. The cancelling test differs: it keeps the built-in prompts and spawns its flow,
 * because it has to act while an alert is open.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "CoordinatorHarness.h"
#include "Features/Extract/ConflictPrompt.h"
#include "Features/Extract/OutputConflictPrompt.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Trash.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::CoordinatorHarness;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, so a missing output shows up as a failed comparison rather than as an error here.
std::string contents(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The real split and join operations, run as recorded jobs, give back the very bytes they started from.
TEST(JobFlowEndToEnd, ASplitThenJoinedFileKeepsItsBytes) {
    testing::ScratchFolder scratch;
    std::string bytes;
    // Two full volumes and 123 bytes more, which makes three parts, the last one short.
    for (std::int64_t index = 0; index < 2 * VolumeSize::minimumVolumeBytes + 123; ++index) {
        // The values run 0, 31, 62 and so on, wrapping at 251 (index 9 gives 279 % 251 = 28), and
        // repeat only after 251 bytes. Neighbouring bytes differ, so a lost or doubled byte shifts
        // what follows and is noticed.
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
    // Asserted because the join below takes the front of this list.
    ASSERT_EQ(parts->outputURLs.size(), 3U);

    // Only the first part is named; the join has to find the other two by itself.
    const JoinPlan join(parts->outputURLs.front(), Url::fileUrl((scratch / "joined/movie.bin").string()),
                        OutputConflictPolicy::ask);
    const auto joined = awaitTask<std::optional<JobResult>>([&] { return harness.coordinator.join(join, nullptr); });
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(contents(scratch / "joined/movie.bin"), bytes);
    // The split showed a toast on the same harness before; by now the join's must have taken its
    // place.
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.joined %@", {"movie.bin"}));
    EXPECT_TRUE(harness.errorsShown.empty());
}

// A real extraction over a file that is already there, answered "rename" through the conflict prompt.
TEST(JobFlowEndToEnd, AnExtractionConflictAnsweredRenameKeepsBothFiles) {
    testing::ScratchFolder scratch;
    scratch.write("in/notes.txt", "from the archive\n");
    scratch.run("cd in && 7zz a ../notes.zip notes.txt >/dev/null");
    // Same name as the archive's entry but different text, so the checks can tell which file ended
    // up under which name.
    scratch.write("out/notes.txt", "already here\n");
    const auto archive = Url::fileUrl((scratch / "notes.zip").string());
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));

    CoordinatorHarness harness;
    std::vector<std::string> asked;
    // The coordinator calls this with the window and gets back the function that is asked about
    // each conflicting file; `asked` notes every such question.
    harness.coordinator.conflictPrompt = [&](JobCoordinator::Window) -> JobCoordinator::ConflictAsk {
        return [&](Url url) -> QCoro::Task<ConflictDecision> {
            asked.push_back(url.lastPathComponent());
            co_return ConflictDecision::rename;
        };
    };
    // A rename is reported; the report answers at once here.
    harness.coordinator.reportPresenter = [](std::string, JobResult, Url, ResultReportKind,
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
    EXPECT_EQ(asked, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(contents(scratch / "out/notes.txt"), "already here\n");
    EXPECT_EQ(contents(scratch / "out/notes (1).txt"), "from the archive\n");
    // Each rename pairs the entry's name in the archive with the name it was written under.
    EXPECT_EQ(result->renamed, (std::vector<EntryRename>{{"notes.txt", "notes (1).txt"}}));
    // Nothing failed, yet a renamed entry keeps the result from counting as a complete success,
    // which is why a report is shown.
    EXPECT_FALSE(result->isCompleteSuccess());
}

// "A new folder named after the archive" beside a folder of that name (the user's own, or the one an earlier
// extraction made) is a new folder with the next free name, through the listed flow and the one pass alike; nothing
// is asked and the folder that was there is left as it was.
TEST(JobFlowEndToEnd, ANewFolderBesideATakenNameTakesTheNextFreeName) {
    testing::ScratchFolder scratch;
    scratch.write("in/notes/todo.txt", "from the archive\n");
    scratch.run("cd in && 7zz a ../notes.zip notes >/dev/null && tar czf ../notes.tar.gz notes");
    // This folder lies beside the archives, just where a folder named after them would go.
    scratch.write("notes/todo.txt", "the user's own\n");
    CoordinatorHarness harness;
    int asked = 0;
    harness.coordinator.conflictPrompt = [&](JobCoordinator::Window) -> JobCoordinator::ConflictAsk {
        return [&](Url) -> QCoro::Task<ConflictDecision> {
            ++asked;
            // If a question were asked after all, cancelling would also make the extraction fail
            // visibly.
            co_return ConflictDecision::cancel;
        };
    };
    const ExtractOptions options{.destination = ExtractDestination::namedFolder(),
                                 .conflictPolicy = ConflictPolicy::ask,
                                 .flattenSingleRoot = true};
    // The usual way: list the archive first, then extract from that listing.
    const auto listed = [&](const char *name) {
        const auto source = ArchiveSource::forFile(Url::fileUrl((scratch / name).string()));
        const auto listing = std::make_shared<const ListResult>(
            ListOperation::run(source, std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));
        return awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.extract(JobCoordinator::ExtractRequest{.listing = listing, .options = options});
        });
    };
    // The one-pass way, which is given the source and no listing.
    const auto whole = [&](const char *name) {
        const auto source = ArchiveSource::forFile(Url::fileUrl((scratch / name).string()));
        // Makes sure that the coordinator itself would choose the single pass for this archive and
        // these options.
        EXPECT_TRUE(harness.coordinator.extractsWithoutListing(source, options));
        return awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.extractWhole(
                JobCoordinator::WholeExtractRequest{.source = source, .options = options});
        });
    };
    struct Case {
        const char *label;
        std::function<std::optional<JobResult>()> extract;
        const char *folder;
    };
    // The order matters, since all cases share one scratch folder: the user's "notes" is there
    // from the start, and each run takes the next number, so the expected names go from (1) to
    // (3).
    const std::vector<Case> cases{
        {"listed zip beside the user's folder", [&] { return listed("notes.zip"); }, "notes (1)"},
        {"tar.gz in one pass", [&] { return whole("notes.tar.gz"); }, "notes (2)"},
        {"the same tar.gz again", [&] { return whole("notes.tar.gz"); }, "notes (3)"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const auto result = testCase.extract();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->isCompleteSuccess());
        EXPECT_EQ(contents(scratch / testCase.folder / "todo.txt"), "from the archive\n");
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(contents(scratch / "notes/todo.txt"), "the user's own\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "notes"), fs::directory_iterator()), 1);
}

// Tells whether any message box is visible. Hidden ones are passed over, so the same check serves
// to wait for an alert to open and for it to close.
bool alertOnScreen() {
    return std::ranges::any_of(QApplication::topLevelWidgets(), [](const QWidget *widget) {
        return qobject_cast<const QMessageBox *>(widget) != nullptr && widget->isVisible();
    });
}

// A job cancelled while its conflict alert is open takes the alert away with it, and the alert answers cancel.
TEST(JobFlowEndToEnd, CancellingAJobClosesItsOpenConflictAlert) {
    // The extraction collides with out/notes.txt. The creation collides with notes.zip, which the
    // 7zz call below has already put into the folder the new archive is meant for.
    for (const bool extracting : {true, false}) {
        SCOPED_TRACE(extracting ? "extraction" : "creation");
        testing::ScratchFolder scratch;
        scratch.write("in/notes.txt", "from the archive\n");
        scratch.run("cd in && 7zz a ../notes.zip notes.txt >/dev/null");
        scratch.write("out/notes.txt", "already here\n");
        CoordinatorHarness harness;
        std::vector<ConflictDecision> answers;
        // The built-in prompts, their answers noted.
        ConflictPrompt prompt;
        harness.coordinator.conflictPrompt = [&](JobCoordinator::Window window) -> JobCoordinator::ConflictAsk {
            // `window` is copied because it is a parameter of the outer lambda and gone once that
            // has returned; the other names belong to the test and outlive the flow.
            return [&, window](Url url) -> QCoro::Task<ConflictDecision> {
                answers.push_back(co_await prompt.decide(std::move(url), window.data()));
                co_return answers.back();
            };
        };
        // Creation asks through this prompt, extraction through the one above; both note their
        // answer in the same list.
        harness.coordinator.outputConflictPrompt = [&](Url url,
                                                       JobCoordinator::Window window) -> QCoro::Task<ConflictDecision> {
            answers.push_back(co_await OutputConflictPrompt::decide(std::move(url), window.data()));
            co_return answers.back();
        };
        std::optional<std::optional<JobResult>> result;
        // Spawned and not awaited, because the flow cannot end until the test has cancelled the
        // job behind the open alert.
        spawnOnMain([&]() -> QCoro::Task<> {
            if (extracting) {
                const auto listing = std::make_shared<const ListResult>(
                    ListOperation::run(ArchiveSource::forFile(Url::fileUrl((scratch / "notes.zip").string())),
                                       std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));
                // Named first: GCC mishandles a braced list inside a co_await expression.
                JobCoordinator::ExtractRequest request{
                    .listing = listing,
                    .options = ExtractOptions{
                        .destination = ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                        .conflictPolicy = ConflictPolicy::ask}};
                result = co_await harness.coordinator.extract(std::move(request));
            } else {
                JobCoordinator::CreateRequest request{
                    .inputs = {Url::fileUrl((scratch / "in/notes.txt").string())},
                    .options = CreateOptions{.format = ArchiveFormat::zip,
                                             .outputDirectory = Url::fileUrl(scratch.path().string(), true)}};
                result = co_await harness.coordinator.create(std::move(request));
            }
        });
        ASSERT_TRUE(QTest::qWaitFor(alertOnScreen, 30000));
        // Cancelled through its record's id, with the alert left untouched: the test presses no
        // button.
        harness.coordinator.cancel(harness.tasks.records().front().id);

        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        EXPECT_FALSE(result->has_value());
        // The box may take some more turns of the event loop to disappear after the flow has
        // ended, so this is waited for too.
        EXPECT_TRUE(QTest::qWaitFor([] { return !alertOnScreen(); }, 30000));
        // One question and one answer; the closed alert must count as `cancel`, not as a choice to
        // write.
        EXPECT_EQ(answers, std::vector<ConflictDecision>{ConflictDecision::cancel});
        EXPECT_EQ(harness.tasks.records().front().state, TaskState::cancelled());
        EXPECT_EQ(testing::readFile(scratch / "out/notes.txt"), "already here\n");
    }
}

// A stored zip "NAME.zip" of the folder "src/NAME", whose entry `damagedEntry` (below that folder) holds 50,000
// bytes with their middle spoiled: libarchive reports that entry as failed while the others extract. `mend` puts the
// intact archive back.
struct ArchiveWithADamagedEntry {
    ArchiveWithADamagedEntry(const testing::ScratchFolder &scratch, const std::string &name,
                             const std::string &damagedEntry)
        : path(scratch / (name + ".zip")) {
        // The entry is one long run of the same letter, which makes its data easy to find in the
        // archive's bytes.
        scratch.write("src/" + name + "/" + damagedEntry, text);
        // Level 0 stores the data without compressing it, which the search for the plain text
        // below depends on.
        scratch.run("cd src && 7zz a -mx=0 ../" + name + ".zip " + name);
        intact = contents(path);
        // Stored entries keep their bytes as they are: spoil some of the entry's data.
        std::string damaged = intact;
        // Overwrites 100 bytes, starting 1,000 bytes into the entry's data, with as many others.
        // Keeping the length leaves every offset in the zip valid, so the archive still lists and
        // only this entry's checksum fails.
        damaged.replace(damaged.find(text) + 1000, 100, std::string(100, 'X'));
        testing::writeFile(path, damaged);
        // Listed after the damage. The listing also fits the mended archive, which has the same
        // path, names and sizes and differs only in those 100 bytes.
        listing = std::make_shared<const ListResult>(
            ListOperation::run(ArchiveSource::forFile(Url::fileUrl(path.string())), std::nullopt, std::nullopt, {},
                               SevenZipDriver::shared()));
    }
    // Writes to the same path, so a retry that reads the archive again gets the intact bytes
    // without a new listing.
    void mend() const { testing::writeFile(path, intact); }

    // Kept as a member so that tests can compare an extracted file with the whole text.
    const std::string text = std::string(50'000, 'a');
    fs::path path;
    std::string intact;
    SharedListing listing;
};

// A named-folder extraction drops the archive's single top folder; retrying its failed entries from the report puts
// them beside their siblings, not one folder deeper.
TEST(JobFlowEndToEnd, RetryingFailedEntriesWritesThemWhereTheFirstRunWouldHave) {
    testing::ScratchFolder scratch;
    scratch.write("src/proj/b.txt", "beta\n");
    // The top folder "proj" has the same name as the archive, so a retry that forgot about the
    // dropped folder would write to proj/proj, which is looked for at the end.
    const ArchiveWithADamagedEntry archive(scratch, "proj", "a.txt");

    CoordinatorHarness harness;
    int reports = 0;
    harness.coordinator.reportPresenter = [&](std::string, JobResult result, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        ++reports;
        // The archive is mended before the retry, which then succeeds.
        archive.mend();
        // Asks for a retry on the first report only, so a retry that failed again could not go
        // round for ever.
        co_return reports == 1 && !result.retryableFailures().empty() ? ResultReportChoice::retryFailed
                                                                      : ResultReportChoice::done;
    };
    const auto result = awaitTask<std::optional<JobResult>>([&] {
        return harness.coordinator.extract(
            JobCoordinator::ExtractRequest{.listing = archive.listing,
                                           .options = ExtractOptions{.destination = ExtractDestination::namedFolder(),
                                                                     .conflictPolicy = ConflictPolicy::overwrite,
                                                                     .flattenSingleRoot = true}});
    });
    ASSERT_TRUE(result.has_value());
    // The flow answers with the first run's result: its failure is still listed although the retry
    // has put the file in place.
    ASSERT_FALSE(result->retryableFailures().empty());
    // The successful retry brings up no report of its own.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(contents(scratch / "proj/b.txt"), "beta\n");
    EXPECT_EQ(contents(scratch / "proj/a.txt"), archive.text);
    EXPECT_FALSE(fs::exists(scratch / "proj/proj"));
}

// Retrying a failed entry deep below the archive's top folder, and retrying that retry: each run writes into the
// folder the first run made, and nothing is asked about that run's own work.
TEST(JobFlowEndToEnd, ARetryOfARetryWritesIntoTheFirstRunsFolderWithoutAsking) {
    testing::ScratchFolder scratch;
    scratch.write("src/data/sub/b.txt", "beta\n");
    scratch.write("src/data/c.txt", "gamma\n");
    // The damaged entry lies two folders down, at data/sub/a.txt, with an intact sibling at its
    // own level and one above.
    const ArchiveWithADamagedEntry archive(scratch, "data", "sub/a.txt");

    CoordinatorHarness harness;
    std::vector<std::string> asked;
    harness.coordinator.conflictPrompt = [&](JobCoordinator::Window) -> JobCoordinator::ConflictAsk {
        return [&](Url url) -> QCoro::Task<ConflictDecision> {
            asked.push_back(url.lastPathComponent());
            // Renaming would leave an additional file or folder behind, so a needless question
            // would show on disk as well as in `asked`.
            co_return ConflictDecision::rename;
        };
    };
    int reports = 0;
    harness.coordinator.reportPresenter = [&](std::string, JobResult result, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        // The first retry meets the same damage; the archive is mended before the second.
        if (++reports == 2) {
            archive.mend();
        }
        co_return result.retryableFailures().empty() ? ResultReportChoice::done : ResultReportChoice::retryFailed;
    };
    const auto result = awaitTask<std::optional<JobResult>>([&] {
        return harness.coordinator.extract(JobCoordinator::ExtractRequest{
            .listing = archive.listing,
            .options = ExtractOptions{.destination =
                                          ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                                      .conflictPolicy = ConflictPolicy::ask,
                                      .flattenSingleRoot = false}});
    });

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(asked, std::vector<std::string>{});
    // Only "data" may be in the destination; a retry that treated the first run's folder as taken
    // would have added a second one beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "out"), fs::directory_iterator()), 1);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 50,000-byte strings on a
    // mismatch.
    EXPECT_TRUE(contents(scratch / "out/data/sub/a.txt") == archive.text) << "the retried entry is in place whole";
    EXPECT_EQ(contents(scratch / "out/data/sub/b.txt"), "beta\n");
    EXPECT_EQ(contents(scratch / "out/data/c.txt"), "gamma\n");
}

// Replacing an item that no Trash can take asks first, in words that say so; only Delete Permanently lets it go.
TEST(JobFlowEndToEnd, AReplaceThatNoTrashCanTakeAsksBeforeDeleting) {
    // The answers are button positions: 0 deletes permanently, 1 cancels, and no value means that
    // the alert was closed without a choice. Closing must count as keeping the item.
    for (const auto &[answer, deleted] :
         std::vector<std::pair<std::optional<std::size_t>, bool>>{{0, true}, {1, false}, {std::nullopt, false}}) {
        SCOPED_TRACE(answer ? std::to_string(*answer) : "closed");
        testing::ScratchFolder scratch;
        scratch.write("src/report.txt", "new\n");
        scratch.run("cd src && 7zz a ../report.zip report.txt");
        scratch.write("out/report.txt", "the user's\n");
        const auto listing = std::make_shared<const ListResult>(
            ListOperation::run(ArchiveSource::forFile(Url::fileUrl((scratch / "report.zip").string())), std::nullopt,
                               std::nullopt, {}, SevenZipDriver::shared()));
        CoordinatorHarness harness;
        // With no Trash installed, `overwrite` cannot put the old file aside, which is what brings
        // up the question.
        Trash::install(nullptr);
        harness.coordinator.reportPresenter = [](std::string, JobResult, Url, ResultReportKind,
                                                 JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
            co_return ResultReportChoice::done;
        };
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(answer);
        // The presenter is shared by the whole process, so the previous one is kept and put back
        // after the flow.
        const auto previous = AlertPresenter::replace(alerts);

        const auto result = awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.extract(JobCoordinator::ExtractRequest{
                .listing = listing,
                .options = ExtractOptions{
                    .destination = ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                    .conflictPolicy = ConflictPolicy::overwrite,
                    .flattenSingleRoot = false}});
        });
        // Restored before the assertions, because a failing ASSERT leaves the test at once and
        // would let the replaced presenter reach later tests.
        AlertPresenter::replace(previous);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(contents(scratch / "out/report.txt"), deleted ? "new\n" : "the user's\n");
        // Keeping the user's file does not fail the extraction: the entry is reported as skipped
        // instead.
        EXPECT_EQ(result->skipped.size(), deleted ? 0U : 1U);
        ASSERT_EQ(alerts->shown.size(), 1U);
        const auto &alert = alerts->shown.front();
        EXPECT_EQ(alert.message, L10n::format("replace.noTrash.title %@", {std::string("report.txt")}));
        EXPECT_EQ(alert.buttons,
                  (std::vector<std::string>{L10n::string("replace.noTrash.action"), L10n::string("common.cancel")}));
        // An index into the buttons above: 1 is the cancel button.
        EXPECT_EQ(alert.defaultButton, 1U) << "Return keeps the item";
        // One rendering is enough, as the alert is the same for each answer. Comparing the
        // optional with 0 is false when it is empty, so the closed case does not get here.
        if (answer == 0U) {
            // The box is made without a parent, so the pointer has to own it.
            std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alert, nullptr));
            EXPECT_EQ(box->defaultButton()->text(), localized("common.cancel"));
            testing::expectRendered(*box, QStringLiteral("replace-without-trash"));
        }
    }
}

// A real creation with verification: the archive is written, tested, and the toast says it was verified.
TEST(JobFlowEndToEnd, ACreationWithVerificationWritesAVerifiedArchive) {
    testing::ScratchFolder scratch;
    scratch.write("in/docs/a.txt", "alpha\n");
    scratch.write("in/docs/b.txt", std::string(20'000, 'b'));
    fs::create_directories(scratch / "out");

    CoordinatorHarness harness;
    const auto result = awaitTask<std::optional<JobResult>>([&] {
        // The input is a folder, and the archive is named after it: in/docs becomes out/docs.7z.
        return harness.coordinator.create(JobCoordinator::CreateRequest{
            .inputs = {Url::fileUrl((scratch / "in/docs").string(), true)},
            .options = CreateOptions{.format = ArchiveFormat::sevenZip,
                                     .outputDirectory = Url::fileUrl((scratch / "out").string(), true),
                                     .verifyAfterCreate = true}});
    });
    ASSERT_TRUE(result.has_value());
    // Verification is optional in the result; a missing value would mean that the new archive was
    // not tested at all.
    ASSERT_TRUE(result->verification.has_value());
    EXPECT_FALSE(result->verification->isFailed());
    EXPECT_TRUE(fs::exists(scratch / "out/docs.7z"));
    // Only the first ten characters are compared, so the test does not depend on the rest of the
    // wording.
    EXPECT_TRUE(harness.toastText().startsWith(
        QString::fromStdString(L10n::format("toast.compressedVerified %@ %@", {"docs.7z", ""})).left(10)));
}

// A zip whose stored data was overwritten lists fine but fails its test: the flow says so, never that it passed.
TEST(JobFlowEndToEnd, TestingADamagedZipReportsTheDamage) {
    testing::ScratchFolder scratch;
    scratch.write("in/a.txt", std::string(50'000, 'a'));
    scratch.write("in/b.txt", std::string(50'000, 'b'));
    scratch.run("cd in && 7zz a -mx=0 ../broken.zip a.txt b.txt >/dev/null");
    {
        // Stored entries keep their bytes as they are: overwrite some of the first entry's data.
        std::fstream file(scratch / "broken.zip", std::ios::in | std::ios::out | std::ios::binary);
        // With 50,000 stored bytes in the first entry, position 1000 lies well inside its data,
        // past the zip header before it. Opening for both reading and writing keeps the other
        // bytes, and leaving this block closes the file before it is listed.
        file.seekp(1000);
        file << std::string(100, 'X');
    }
    const auto archive = Url::fileUrl((scratch / "broken.zip").string());
    // Listing succeeds because the names and sizes are untouched; only a test that reads the data
    // can find the damage.
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));

    CoordinatorHarness harness;
    std::optional<JobResult> reported;
    harness.coordinator.reportPresenter = [&](std::string, JobResult result, Url, ResultReportKind,
                                              JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
        reported = std::move(result);
        co_return ResultReportChoice::done;
    };
    const auto tested =
        awaitTask<std::optional<TestResult>>([&] { return harness.coordinator.test(listing, std::nullopt, nullptr); });
    // The flow may end in two ways: with a test result that is not OK, shown in a report that
    // names failures, or with no result and exactly one error alert.
    if (tested) {
        EXPECT_FALSE(tested->isOK());
        ASSERT_TRUE(reported.has_value());
        EXPECT_FALSE(reported->failures.empty());
    } else {
        EXPECT_EQ(harness.errorsShown.size(), 1U);
    }
    // Holds for both endings: a toast here could be taken for a passed test.
    EXPECT_TRUE(harness.toastText().isEmpty());
    ASSERT_EQ(harness.tasks.records().size(), 1U);
    EXPECT_EQ(harness.tasks.records().front().kind, TaskKind::test);
}

// One archive, one count: the toasts after extracting and testing count its files, as the archive window's status
// bar does, whatever folders it lists or the extraction makes and whether its top folder is kept.
TEST(JobFlowEndToEnd, ToastsCountTheArchiveFilesAsTheStatusBarDoes) {
    testing::ScratchFolder scratch;
    for (const auto *name : {"docs/a.txt", "docs/b.txt", "docs/sub/c.txt"}) {
        // The name also serves as the file's text, since only the number of files matters here.
        scratch.write(fs::path("in") / name, name);
    }
    scratch.run("cd in && 7zz a ../docs.zip docs >/dev/null");
    const auto archive = Url::fileUrl((scratch / "docs.zip").string());
    const auto listing = std::make_shared<const ListResult>(
        ListOperation::run(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));
    ASSERT_EQ(listing->tree.fileCount(), 3);
    // Without listed folders, counting entries and counting files would both give 3, and the toast
    // checks could not tell them apart.
    ASSERT_GT(std::ssize(listing->tree.entries()), 3) << "the archive lists its folders too";

    struct Case {
        const char *label;
        ExtractDestination destination;
        bool flatten;
        // The destination's name, not that of the archive's top folder written inside it.
        const char *named;
    };
    // Both cases extract the same three files; they differ in whether the top folder is kept and
    // in the name of the folder that the toast mentions.
    const Case cases[] = {
        {"top folder kept", ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)), false, "out"},
        {"top folder lifted into a folder named after the archive", ExtractDestination::namedFolder(), true, "docs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh harness for each case, so the toast read below can only come from this
        // extraction.
        CoordinatorHarness harness;
        const auto extracted = awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.extract(JobCoordinator::ExtractRequest{
                .listing = listing,
                .options = ExtractOptions{.destination = c.destination, .flattenSingleRoot = c.flatten}});
        });
        ASSERT_TRUE(extracted.has_value());
        // The count stays at 3 in both cases: neither the folders made on the way nor the lifted
        // top folder may change it.
        EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.extracted %lld %@", {3LL, c.named}));
    }

    CoordinatorHarness harness;
    ASSERT_TRUE(
        awaitTask<std::optional<TestResult>>([&] { return harness.coordinator.test(listing, std::nullopt, nullptr); }));
    // Testing names the archive where extracting names the destination, but the count is the same.
    EXPECT_EQ(harness.toastText().toStdString(), L10n::format("toast.testPassed %@ %lld", {"docs.zip", 3LL}));
}

} // namespace
} // namespace kestro
