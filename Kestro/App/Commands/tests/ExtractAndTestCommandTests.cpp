#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CommandsHarness.h"
#include "CountedWorkerStarts.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Extract/ExtractSheet.h"
#include "KestroCore/DeepLink.h"
#include "KestroCore/L10n.h"
#include "Services/Jobs/RecordingPostActions.h"

namespace kestro {
namespace {

using testing::awaitTask;
using testing::CommandsHarness;

TEST(ExtractCommand, ExtractsEachArchiveAndReportsADamagedOrEmptyOneWithItsError) {
    CommandsHarness harness;
    const auto good = harness.zip("in", "alpha");
    const auto bad = harness.damaged("in", "broken");
    const auto empty = harness.empty("in", "download");
    const auto web = *Url::parse("https://example.com/alpha.zip");
    const auto id = Uuid::random();

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({web, good, bad, empty}, AppCommands::ExtractMode::namedFolder, std::nullopt,
                                        id);
    });

    EXPECT_EQ(result.requestID, id);
    EXPECT_EQ(result.succeeded, std::vector<Url>{good});
    ASSERT_EQ(result.failures.size(), 2U);
    EXPECT_EQ(result.failures[0].url, bad);
    EXPECT_EQ(result.failures[1].url, empty);
    ASSERT_EQ(harness.jobs.errorsShown.size(), 2U);
    EXPECT_EQ(result.failures[0].reason, harness.jobs.errorsShown[0].errorDescription());
    EXPECT_EQ(harness.jobs.errorsShown[1], ArchiveError::unsupportedFormat("download.zip"));
    EXPECT_FALSE(harness.exists("in/download"));
    EXPECT_TRUE(harness.exists("in/alpha/alpha.txt"));
    EXPECT_FALSE(result.outputURLs.empty());
    // Each zip is read by a recorded job of its own, the failed ones too.
    const auto records = harness.records(TaskKind::extract);
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(std::ranges::count(records, TaskState::finished(), &TaskRecord::state), 1);
    EXPECT_TRUE(harness.extractSheetsAsked.empty());
}

// A whole stream archive or zip is read once, by one worker start and no listing before it, and ends as a listed
// archive does: its single top folder taken into the named folder, the same toast and the same record.
TEST(ExtractCommand, AWholeStreamArchiveOrZipTakesOneWorkerStartAndEndsAsAListedOne) {
    struct Case {
        std::string folder;
        std::string pack;
        int workerStarts;
    };
    struct Ending {
        std::vector<std::string> files;
        QString toast;
        std::vector<std::string> outputs;
        bool operator==(const Ending &) const = default;
    };
    CommandsHarness harness;
    harness.scratch.write("src/photos/a.txt", "alpha\n");
    harness.scratch.write("src/photos/sub/b.txt", "beta\n");
    std::vector<Ending> endings;
    for (const auto &[folder, pack, workerStarts] : {Case{"tar", "tar --zstd -cf ../tar/photos.tar.zst photos", 1},
                                                     Case{"zip", "7zz a -tzip ../zip/photos.zip photos", 1}}) {
        SCOPED_TRACE(folder);
        harness.scratch.run("mkdir -p " + folder + " && cd src && " + pack);
        const auto archive = harness.url(folder + "/" + (folder == "tar" ? "photos.tar.zst" : "photos.zip"));
        const testing::CountedWorkerStarts starts(harness.scratch / (folder + "-starts.log"));

        const auto result = awaitTask<ActionResult>([&] {
            return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt,
                                            std::nullopt);
        });

        EXPECT_EQ(starts.count(), workerStarts);
        EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
        Ending ending{.files = {}, .toast = harness.jobs.toastText(), .outputs = {}};
        for (const auto &item : std::filesystem::recursive_directory_iterator(harness.scratch / folder / "photos")) {
            ending.files.push_back(std::filesystem::relative(item.path(), harness.scratch / folder).string());
        }
        std::ranges::sort(ending.files);
        const auto records = harness.records(TaskKind::extract);
        const auto record = std::ranges::find(records, archive.lastPathComponent(), &TaskRecord::name);
        ASSERT_NE(record, records.end());
        EXPECT_EQ(record->state, TaskState::finished());
        for (const auto &output : record->outputURLs) {
            ending.outputs.push_back(output.lastPathComponent());
        }
        endings.push_back(std::move(ending));
    }
    EXPECT_EQ(endings[0].files, (std::vector<std::string>{"photos/a.txt", "photos/sub", "photos/sub/b.txt"}));
    EXPECT_EQ(endings[0], endings[1]);
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

// An encrypted zip ends the one pass before anything is written: it is listed, and its password is asked for once,
// before the extraction that uses it.
TEST(ExtractCommand, AnEncryptedZipIsListedAndItsPasswordAskedForOnce) {
    CommandsHarness harness;
    harness.scratch.write("src/secret.txt", "hidden\n");
    harness.scratch.run("mkdir in && cd src && zip -q -P right ../in/secret.zip secret.txt");
    const auto archive = harness.url("in/secret.zip");
    std::vector<PasswordPromptReason> prompts;
    harness.jobs.coordinator.passwordPrompt =
        [&](std::string, PasswordPromptReason reason, PasswordPromptAction,
            JobCoordinator::Window) -> QCoro::Task<std::optional<PasswordAnswer>> {
        prompts.push_back(reason);
        co_return PasswordAnswer{"right", false};
    };

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
    EXPECT_EQ(prompts, std::vector<PasswordPromptReason>{PasswordPromptReason::required()});
    EXPECT_EQ(testing::readFile(harness.scratch / "in/secret/secret.txt"), "hidden\n");
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

// A name that is not UTF-8 stops the pass with nothing written; the same job lists the archive, whose code page reads
// the name, and extracts it by that listing: one record, three worker starts (the pass, the listing, the extraction).
TEST(ExtractCommand, AStreamWithANameThatIsNotUtf8IsListedAndExtractedByTheSameJob) {
    CommandsHarness harness;
    harness.scratch.run("mkdir in && cd in && python3 -c \"import tarfile, io\n"
                        "t = tarfile.open('latin.tar', 'w', format=tarfile.USTAR_FORMAT, encoding='latin-1')\n"
                        "for name in ['plain.txt', 'caf\\u00e9.txt']:\n"
                        "    i = tarfile.TarInfo(name); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                        "t.close()\"");
    const auto archive = harness.url("in/latin.tar");
    const testing::CountedWorkerStarts starts(harness.scratch / "starts.log");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
    EXPECT_EQ(starts.count(), 3);
    std::vector<std::string> files;
    for (const auto &item : std::filesystem::directory_iterator(harness.scratch / "in/latin")) {
        files.push_back(item.path().filename().string());
    }
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"café.txt", "plain.txt"}));
    EXPECT_EQ(harness.records(TaskKind::extract).size(), 1U);
}

// One sheet serves every archive; what it asks for afterwards (a sound, a notification) happens once.
TEST(ExtractCommand, OneSheetServesAllArchivesAndItsPostActionsRunOnce) {
    CommandsHarness harness;
    const auto first = harness.zip("a", "one");
    const auto second = harness.zip("b", "two");
    auto choice = testing::choiceInto(harness.url("out", true));
    choice.after = PostActions{.playSound = true, .notify = true};
    harness.extractChoice = choice;

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({first, second}, AppCommands::ExtractMode::sheet, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"", 2}}));
    EXPECT_EQ(result.succeeded, (std::vector<Url>{first, second}));
    EXPECT_TRUE(harness.exists("out/one.txt"));
    EXPECT_TRUE(harness.exists("out/two.txt"));
    EXPECT_EQ(harness.jobs.actions->sounds, 1);
    EXPECT_EQ(harness.jobs.actions->notifications.size(), 1U);
}

// Moving the archives to the Trash is asked once per request, however it came and however many archives it names:
// by the sheet before it answers (which counts as its question), or, without a sheet, once before the first job.
// Every archive so confirmed is extracted and then moved to the Trash.
TEST(ExtractCommand, TheTrashIsAskedOncePerRequestAndHoldsForEveryArchive) {
    enum class Entry { sheet, link, batch, menu };
    for (const auto entry : {Entry::sheet, Entry::link, Entry::batch, Entry::menu}) {
        for (const int count : {1, 3}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(entry)) + " with " + std::to_string(count));
            CommandsHarness harness;
            std::vector<Url> archives;
            std::vector<std::string> outputs;
            for (int index = 0; index < count; ++index) {
                const auto name = "archive" + std::to_string(index);
                archives.push_back(harness.zip("in", name));
                outputs.push_back(name + ".txt");
            }
            auto settings = harness.settings.settings();
            settings.extractDestination = ExtractDestination::custom(harness.url("out", true));
            settings.extractAfter.trashSource = true;
            harness.settings.setSettings(settings);
            auto choice = testing::choiceInto(harness.url("out", true));
            choice.after.trashSource = true;
            harness.extractChoice = choice;
            std::vector<std::vector<std::string>> questions;
            harness.jobs.coordinator.trashConfirmation = [&](std::vector<std::string> names, TrashMoment,
                                                             JobCoordinator::Window) -> QCoro::Task<bool> {
                questions.push_back(std::move(names));
                co_return true;
            };

            switch (entry) {
            case Entry::sheet:
                awaitTask<ActionResult>([&] {
                    return harness.commands.extract(archives, AppCommands::ExtractMode::sheet, std::nullopt,
                                                    std::nullopt);
                });
                break;
            case Entry::link:
                harness.commands.route(DeepLink::parse(*DeepLink::url("extract", archives, {{"mode", "ask"}})));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.extractSheetsAsked.empty(); }, 60000));
                break;
            case Entry::batch:
                awaitTask<ActionResult>([&] { return harness.commands.batchExtract(archives, std::nullopt); });
                break;
            case Entry::menu:
                awaitTask<ActionResult>([&] {
                    return harness.commands.extract(archives, AppCommands::ExtractMode::namedFolder, std::nullopt,
                                                    std::nullopt);
                });
                break;
            }
            ASSERT_TRUE(harness.commandsEnded());

            const auto sheetQuestions = std::ssize(harness.extractSheetsAsked);
            EXPECT_EQ(sheetQuestions + std::ssize(questions), 1);
            if (!questions.empty()) {
                EXPECT_EQ(questions.front().size(), archives.size());
            }
            std::size_t trashed = 0;
            for (const auto &urls : harness.jobs.actions->trashed) {
                trashed += urls.size();
            }
            EXPECT_EQ(trashed, archives.size());
            EXPECT_EQ(harness.records(TaskKind::extract).size(), archives.size());
            for (const auto &record : harness.records(TaskKind::extract)) {
                EXPECT_EQ(record.state, TaskState::finished());
            }
        }
    }
}

// Told to quit: notes how many extractions had ended by then.
class QuitAfterWork : public RecordingPostActions {
public:
    explicit QuitAfterWork(std::function<std::size_t()> endedJobs) : endedJobs_(std::move(endedJobs)) {}
    void quit() override {
        endedAtQuit = endedJobs_();
        RecordingPostActions::quit();
    }
    std::optional<std::size_t> endedAtQuit;

private:
    std::function<std::size_t()> endedJobs_;
};

TEST(ExtractCommand, AQuitWhenDoneWaitsForTheWholeCommand) {
    for (const bool duringSheet : {false, true}) {
        SCOPED_TRACE(duringSheet ? "asked while the extract sheet is open"
                                 : "asked while the first of two archives is extracted");
        CommandsHarness harness;
        const auto first = harness.zip("a", "one");
        const auto second = harness.zip("b", "two");
        const auto runner = std::make_shared<QuitAfterWork>([&] {
            const auto records = harness.records(TaskKind::extract);
            return static_cast<std::size_t>(std::ranges::count(records, TaskState::finished(), &TaskRecord::state));
        });
        std::optional<int> quitsWhileSheetOpen;
        harness.commands.hooks.extractSheet =
            [&](std::string, std::int64_t, AppSettings,
                AppCommands::Window) -> QCoro::Task<std::optional<ExtractSheetChoice>> {
            if (duringSheet) {
                harness.jobs.coordinator.requestQuit(runner);
                quitsWhileSheetOpen = runner->quits;
            }
            co_return testing::choiceInto(harness.url("out", true));
        };
        harness.jobs.coordinator.taskStarted = [&, asked = false]() mutable {
            if (!duringSheet && !std::exchange(asked, true)) {
                harness.jobs.coordinator.requestQuit(runner);
            }
        };

        const auto result = awaitTask<ActionResult>([&] {
            return harness.commands.extract({first, second}, AppCommands::ExtractMode::sheet, std::nullopt,
                                            std::nullopt);
        });

        EXPECT_EQ(result.succeeded, (std::vector<Url>{first, second}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner->quits == 1; }, 30000));
        EXPECT_EQ(runner->endedAtQuit, 2U);
        if (duringSheet) {
            EXPECT_EQ(quitsWhileSheetOpen, 0);
        }
    }
}

TEST(ExtractCommand, ACancelledSheetExtractsNothing) {
    CommandsHarness harness;
    const auto archive = harness.zip("in", "alpha");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::sheet, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"alpha.zip", 1}}));
    EXPECT_TRUE(result.succeeded.empty());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(harness.jobs.tasks.records().empty());
}

TEST(TestCommand, PassesAGoodArchiveAndFailsADamagedOrEmptyOne) {
    CommandsHarness harness;
    const auto good = harness.zip("in", "alpha");
    const auto bad = harness.damaged("in", "broken");
    // A download that failed leaves a file without a byte: no healthy archive.
    const auto empty = harness.empty("in", "download");

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.test({good, bad, empty}, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{good});
    ASSERT_EQ(result.failures.size(), 2U);
    EXPECT_EQ(result.failures[0].url, bad);
    EXPECT_FALSE(result.failures[0].reason.empty());
    EXPECT_EQ(result.failures[1].url, empty);
    EXPECT_EQ(result.failures[1].reason, ArchiveError::unsupportedFormat("download.zip").errorDescription());
    EXPECT_TRUE(result.outputURLs.empty());
    EXPECT_EQ(harness.records(TaskKind::test).size(), 1U);
}

// A tar.gz handed in from outside, or whose failed test is retried from the Task Center, is read once, without a
// listing before its test, and ends as a listed test ends: one recorded test, the toast with the number of files, or
// the damage shown and recorded.
TEST(TestCommand, AStreamIsTestedInOneReadAndEndsAsAListedTest) {
    struct Case {
        std::string label;
        // Run in "in" after "photos.tar.gz" is made of two files.
        std::string change;
        bool passes;
    };
    const std::vector<Case> cases{
        {"sound", "true", true},
        // The second file's data, stored uncompressed in the gzip stream, no longer matches its checksum.
        {"damaged", "printf 'XXXX' | dd of=photos.tar.gz bs=1 seek=70000 conv=notrunc status=none", false},
    };
    for (const bool retried : {false, true}) {
        for (const auto &[label, change, passes] : cases) {
            SCOPED_TRACE(label + (retried ? ", retried" : ", handed in"));
            CommandsHarness harness;
            const auto listings = std::make_shared<std::atomic<int>>(0);
            auto &list = harness.jobs.coordinator.operations.list;
            list = [engine = list, listings](const ArchiveSource &source, const std::optional<std::string> &password,
                                             const std::optional<NameEncoding> &encodingOverride,
                                             const std::vector<NameEncoding> &candidates) {
                ++*listings;
                return engine(source, password, encodingOverride, candidates);
            };
            harness.scratch.write("src/photos/a.txt", "alpha\n");
            harness.scratch.run("head -c 100000 /dev/urandom > src/photos/b.bin");
            harness.scratch.run("mkdir -p in && cd src && tar -czf ../in/photos.tar.gz photos && cd ../in && " +
                                change);
            const Url archive = harness.url("in/photos.tar.gz");

            bool passed = false;
            if (retried) {
                const auto record = testing::failedRecord(TaskKind::test, TaskPayload{TaskPayload::Test{archive}});
                passed = awaitTask<bool>([&] { return harness.commands.retry(record, {}); });
            } else {
                const auto result =
                    awaitTask<ActionResult>([&] { return harness.commands.test({archive}, std::nullopt); });
                passed = result.succeeded == std::vector<Url>{archive};
                if (!passes) {
                    // What the command reports is the error the user is shown.
                    ASSERT_EQ(result.failures.size(), 1U);
                    ASSERT_FALSE(harness.jobs.errorsShown.empty());
                    EXPECT_EQ(result.failures[0].reason, harness.jobs.errorsShown[0].errorDescription());
                }
            }

            EXPECT_EQ(passed, passes);
            EXPECT_EQ(*listings, 0);
            EXPECT_EQ(harness.records(TaskKind::test).size(), 1U);
            if (passes) {
                EXPECT_EQ(harness.jobs.toastText().toStdString(),
                          L10n::format("toast.testPassed %@ %lld", {std::string("photos.tar.gz"), std::int64_t{2}}));
                EXPECT_TRUE(harness.jobs.errorsShown.empty());
            } else {
                // The gzip stream's own checksum fails at its end: the read stops there, and its error is shown.
                EXPECT_EQ(harness.jobs.errorsShown.size(), 1U);
                EXPECT_NE(harness.records(TaskKind::test)[0].state, TaskState::finished());
            }
            EXPECT_TRUE(harness.reports.empty());
        }
    }
}

// Commands over real archives, with the program's archive windows lending their listings as the program wires
// them, and every listing job the coordinator queues counted.
struct WindowListingFixture : ::testing::Test {
    using WindowState = ArchiveBrowserModel::State::Kind;

    testing::CommandsHarness harness;
    QTemporaryDir stateFolder;
    QSettings state{stateFolder.filePath("state.conf"), QSettings::IniFormat};
    ArchiveDocumentController windows{
        BrowserJobs::through(harness.jobs.coordinator, harness.settings, &ExtractSheet::present),
        BrowserDesktop{.draggedFiles = std::make_shared<DraggedFiles>(harness.scratch / "drags")}, state};
    std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);

    void SetUp() override {
        harness.commands.hooks.windowListing = [this](const Url &archive) { return windows.currentListing(archive); };
        auto &list = harness.jobs.coordinator.operations.list;
        list = [engine = list, listings = listings](
                   const ArchiveSource &source, const std::optional<std::string> &password,
                   const std::optional<NameEncoding> &encodingOverride, const std::vector<NameEncoding> &candidates) {
            ++*listings;
            return engine(source, password, encodingOverride, candidates);
        };
    }

    // A window on the archive whose listing has ended, ready or failed; the count starts after it.
    ArchiveWindow &openWindow(const Url &archive) {
        const auto opened =
            awaitTask<ArchiveDocumentController::OpenResult>([&] { return windows.openDocument(archive); });
        ArchiveWindow *window = opened.window;
        if (window == nullptr) {
            throw std::runtime_error("no window");
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto kind = window->model().state().kind;
                return kind == WindowState::ready || kind == WindowState::failed;
            },
            30000));
        *listings = 0;
        return *window;
    }

    // Every item below the folder, relative to it, sorted.
    std::vector<std::string> itemsBelow(const std::filesystem::path &relative) const {
        std::vector<std::string> items;
        for (const auto &item : std::filesystem::recursive_directory_iterator(harness.scratch / relative)) {
            items.push_back(std::filesystem::relative(item.path(), harness.scratch / relative).string());
        }
        std::ranges::sort(items);
        return items;
    }
};

// Every command over archives that windows hold queues no listing: each archive costs one worker start, its
// extraction or test, and ends as it did after a listing of its own. The stream archive would otherwise go the
// one pass, which writes the same items.
TEST_F(WindowListingFixture, CommandsOverArchivesOpenInWindowsTakeTheirListings) {
    const Url zip = harness.zip("in", "alpha");
    harness.scratch.write("src/photos/a.txt", "alpha\n");
    harness.scratch.write("src/photos/sub/b.txt", "beta\n");
    harness.scratch.run("cd src && tar --zstd -cf ../in/photos.tar.zst photos");
    const Url stream = harness.url("in/photos.tar.zst");
    openWindow(zip);
    openWindow(stream);
    harness.extractChoice = testing::choiceInto(harness.url("batch", true));
    const auto retried = [](const Url &archive, const Url &folder) {
        return TaskPayload{TaskPayload::Extract{archive, ExtractDestination::custom(folder), ConflictPolicy::rename,
                                                false, std::nullopt}};
    };

    struct Case {
        std::string command;
        std::function<bool()> run;
        int workerStarts;
        // The folder the command writes into, and what it holds afterwards.
        std::string folder;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases{
        {"extract",
         [&] {
             return awaitTask<ActionResult>([&] {
                        return harness.commands.extract({zip, stream}, AppCommands::ExtractMode::namedFolder,
                                                        std::nullopt, std::nullopt);
                    })
                 .failures.empty();
         },
         2,
         "in",
         {"alpha", "alpha.zip", "alpha/alpha.txt", "photos", "photos.tar.zst", "photos/a.txt", "photos/sub",
          "photos/sub/b.txt", "src-alpha", "src-alpha/alpha.txt"}},
        {"batch extract",
         [&] {
             return awaitTask<ActionResult>([&] {
                        return harness.commands.batchExtract({zip, stream}, std::nullopt);
                    })
                 .failures.empty();
         },
         2,
         "batch",
         {"alpha.txt", "photos", "photos/a.txt", "photos/sub", "photos/sub/b.txt"}},
        {"test",
         [&] {
             return awaitTask<ActionResult>([&] {
                        return harness.commands.test({zip, stream}, std::nullopt);
                    })
                 .failures.empty();
         },
         2,
         "",
         {}},
        {"retry extract",
         [&] {
             const auto record = testing::failedRecord(TaskKind::extract, retried(zip, harness.url("retry", true)));
             return awaitTask<bool>([&] { return harness.commands.retry(record, {}); });
         },
         1,
         "retry",
         {"alpha.txt"}},
        {"retry test",
         [&] {
             const auto record = testing::failedRecord(TaskKind::test, TaskPayload{TaskPayload::Test{stream}});
             return awaitTask<bool>([&] { return harness.commands.retry(record, {}); });
         },
         1,
         "",
         {}},
    };
    for (const auto &[command, run, workerStarts, folder, items] : cases) {
        SCOPED_TRACE(command);
        *listings = 0;
        const testing::CountedWorkerStarts starts(harness.scratch / (command + ".log"));

        EXPECT_TRUE(run());

        EXPECT_EQ(*listings, 0);
        EXPECT_EQ(starts.count(), workerStarts);
        if (!folder.empty()) {
            EXPECT_EQ(itemsBelow(folder), items);
        }
    }
    EXPECT_TRUE(harness.jobs.errorsShown.empty());
}

// Whatever the window's listing may no longer tell of the file, or was not made with, sends the command to a
// reading of its own, and what it extracts is the file as it is now: a zip's one pass, no listing before it.
TEST_F(WindowListingFixture, ACommandReadsAnewWhatTheWindowNoLongerHoldsAsItIs) {
    struct Case {
        std::string label;
        // Run in "in" with $A the archive's name: after the window has listed it, or before when it cannot be read.
        std::string change;
        std::optional<std::string> password;
        // The text of the archive's one file once extracted; none when the archive cannot be read.
        std::optional<std::string> extracted;
    };
    const std::string longer = "changed contents, longer than before\n";
    const std::vector<Case> cases{
        // Same inode and modification time, another size.
        {"grown", R"(cp -p "$A" "ref-$A" && cat "../new/$A" > "$A" && touch -r "ref-$A" "$A")", std::nullopt, longer},
        {"touched", R"(touch -d '2001-02-03 04:05:06' "$A")", std::nullopt, "contents of touched\n"},
        // Same size and modification time, another inode.
        {"replaced", R"(cp -p "$A" "copy-$A" && mv "copy-$A" "$A")", std::nullopt, "contents of replaced\n"},
        {"password", "true", "not the window's", "contents of password\n"},
        {"unreadable", R"(printf 'PK\003\004 not an archive' > "$A")", std::nullopt, std::nullopt},
    };
    for (const auto &[label, change, password, extracted] : cases) {
        SCOPED_TRACE(label);
        const Url archive = harness.zip("in", label);
        harness.scratch.write("new/src/" + label + ".txt", longer);
        harness.scratch.run("cd new/src && 7zz a -tzip ../" + label + ".zip " + label + ".txt");
        const std::string changeIt = "cd in && A=" + label + ".zip && " + change;
        if (!extracted) {
            harness.scratch.run(changeIt);
        }
        ArchiveWindow &window = openWindow(archive);
        ASSERT_EQ(window.model().state().kind, extracted ? WindowState::ready : WindowState::failed);
        if (extracted) {
            harness.scratch.run(changeIt);
        }

        const auto result = awaitTask<ActionResult>([&] {
            return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, password, std::nullopt);
        });

        EXPECT_EQ(*listings, 0);
        EXPECT_EQ(result.succeeded.size(), extracted ? 1U : 0U);
        if (extracted) {
            EXPECT_EQ(testing::readFile(harness.scratch / "in" / label / (label + ".txt")), *extracted);
        }
    }
}

// A window that lists its archive again after the file changed lends the new listing.
TEST_F(WindowListingFixture, AWindowThatListedTheChangedFileAgainLendsTheNewListing) {
    const Url archive = harness.zip("in", "alpha");
    ArchiveWindow &window = openWindow(archive);
    harness.scratch.write("new/alpha.txt", "the second alpha\n");
    harness.scratch.run("cd new && 7zz a -tzip alpha.zip alpha.txt && cat alpha.zip > ../in/alpha.zip");
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        co_await window.model().load();
        co_return true;
    });
    *listings = 0;

    const auto result = awaitTask<ActionResult>([&] {
        return harness.commands.extract({archive}, AppCommands::ExtractMode::namedFolder, std::nullopt, std::nullopt);
    });

    EXPECT_EQ(result.succeeded, std::vector<Url>{archive});
    EXPECT_EQ(*listings, 0);
    EXPECT_EQ(testing::readFile(harness.scratch / "in/alpha/alpha.txt"), "the second alpha\n");
}

} // namespace
} // namespace kestro
