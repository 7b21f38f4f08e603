/*
 * Tests how the archive window's model starts, stops and reports its jobs, and how the preview
 * controller builds on its quiet extractions. A real `ArchiveBrowserModel` runs against
 * `RecordingJobs`, which stores the requests it gets and writes small files instead of unpacking
 * an archive. `ModelJobsFixture` loads a fixed listing before each test, and `QuickLookFixture`
 * adds a controller on top. Coroutines are started with `spawnOnMain`, and the tests then run the
 * Qt event loop until a condition holds. To look at a job midway, a test holds its extraction,
 * which lasts until something asks it to stop.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "BrowserTestSupport.h"
#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Browser/QuickLookController.h"
#include "Features/Browser/ScratchFiles.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Text.h"
#include "KestroTesting/ScratchFolder.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::listingOfSamples;
using Outcome = ArchiveBrowserModel::QuietOutcome;
using namespace std::chrono_literals;

// Records what the model hands the coordinator; an extraction writes the selected entries' paths as files (or the
// bytes `contents` holds for a path; or fails, or ends without a result) and reports the password "typed" for it. A held extraction runs, its files
// written, until it is stopped.
struct RecordingJobs {
    // How many of the coming extractions are held. A held one takes one off the count, so with 1
    // the next extraction hangs and the one after it runs through.
    int heldExtractions = 0;
    std::map<std::string, std::string> contents;
    testing::FakeListingFlow lister;
    std::vector<JobCoordinator::ExtractRequest> extracts;
    std::vector<std::optional<std::string>> testPasswords;
    std::vector<SharedListing> testListings;
    // The result of an extraction that is not held: a plain success at first, one with failures
    // when a test sets it, or no result at all after `reset()`.
    std::optional<JobResult> answer = JobResult{};
    // While this is empty, no extraction reports a password, so the model keeps the one it got
    // with the listing.
    std::optional<std::string> accepts;
    AppSettings settings;

    // The callbacks capture `this`, so the recorder must stay in place for as long as the model
    // can call them. `settings` is read at the time of the call, so a test may change it later on.
    BrowserJobs jobs() {
        BrowserJobs jobs = testing::jobsListingWith(lister.flow());
        jobs.settings = [this] { return settings; };
        jobs.extract = [this](JobCoordinator::ExtractRequest request) -> QCoro::Task<std::optional<JobResult>> {
            // Files are written for a custom destination alone. With `here` the request is
            // recorded and the disk stays as it is.
            if (const auto *custom = std::get_if<ExtractDestination::Custom>(&request.options.destination.value)) {
                for (const ArchiveEntry &entry : request.listing->tree.entries()) {
                    // Folder entries are skipped; a folder comes into being as the parent of a
                    // file in it, as docs/sub does for docs/sub/b.txt, which has no entry of its
                    // own.
                    if (request.selection.contains(entry.index) && !entry.isDirectory) {
                        const fs::path file = fs::path(custom->folder.path()) / entry.path.path();
                        fs::create_directories(file.parent_path());
                        const auto given = contents.find(entry.path.path());
                        testing::writeFile(file, given != contents.end() ? given->second : entry.path.path());
                    }
                }
            }
            // The hold comes after the writing, so a test finds the files on disk while the job
            // still runs.
            if (heldExtractions > 0) {
                --heldExtractions;
                while (!request.stop.stop_requested()) {
                    co_await QCoro::sleepFor(2ms);
                }
                // A held request is recorded when it ends, not when it starts: `extracts` does not
                // show a run that is still being held.
                extracts.push_back(std::move(request));
                co_return std::nullopt;
            }
            // Has to come before the request is moved into `extracts`, which takes the callback
            // along.
            if (accepts && request.passwordAccepted) {
                request.passwordAccepted(*accepts);
            }
            extracts.push_back(std::move(request));
            co_return answer;
        };
        // Notes the listing and password it was given and ends without a result.
        jobs.test = [this](SharedListing listing, std::optional<std::string> password, QPointer<QWidget>,
                           BrowserJobs::PasswordAccepted) -> QCoro::Task<std::optional<TestResult>> {
            testListings.push_back(std::move(listing));
            testPasswords.push_back(std::move(password));
            co_return std::nullopt;
        };
        // Answers at once without opening a window. The choices differ from the fixture's
        // settings, so a test can tell which of the two reached the request; an unknown count
        // would give /sheet/-1.
        jobs.extractSheet = [](std::string, std::optional<std::int64_t> count, AppSettings,
                               QWidget *) -> QCoro::Task<std::optional<ExtractSheetChoice>> {
            // The test reads the count back from the destination's name.
            co_return ExtractSheetChoice{.destination = ExtractDestination::custom(
                                             Url::fileUrl("/sheet/" + std::to_string(count.value_or(-1)), true)),
                                         .conflictPolicy = ConflictPolicy::skip,
                                         .flattenSingleRoot = false,
                                         .after = {}};
        };
        return jobs;
    }
};

// Owns the scratch folder, the recorder and the model in that order. Members are destroyed in
// reverse, so the model goes first, while the callbacks and the archive's path it was given still
// exist.
struct ModelJobsFixture : ::testing::Test {
    testing::ScratchFolder scratch;
    RecordingJobs recorder;
    std::unique_ptr<ArchiveBrowserModel> model;

    void SetUp() override {
        // These bytes are no real zip, and the entries come from the listing answered below. The
        // file has to exist, because the model turns to its failed state once the archive is gone.
        scratch.write("a.zip", "stand-in");
        recorder.settings.extractDestination = ExtractDestination::here();
        recorder.settings.conflictPolicy = ConflictPolicy::overwrite;
        recorder.settings.extractAfter.notify = true;
        model = std::make_unique<ArchiveBrowserModel>(Url::fileUrl((scratch / "a.zip").string()), recorder.jobs());
        // The entries' indexes follow this order: docs 0, docs/a.txt 1, docs/sub/b.txt 2, c.txt 3.
        // Selecting docs therefore has to yield 0, 1 and 2 in the tests.
        auto listing = listingOfSamples({{.path = "docs", .isDirectory = true},
                                         {.path = "docs/a.txt", .size = 1},
                                         {.path = "docs/sub/b.txt", .size = 2},
                                         {.path = "c.txt", .size = 3}});
        // Differs from UTF-8 so that the first test can see the encoding travel into the options.
        listing.encoding = NameEncoding::cp866;
        recorder.lister.answer(std::move(listing), "first");
        bool loaded = false;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto loading = model->load();
            co_await loading;
            loaded = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    }
    // Turns a coroutine into a blocking call by running the event loop until it has a result, for
    // 30 seconds at most. The optional tells "not finished" from any value, and `Value` needs no
    // default constructor.
    template <typename Value> Value await(std::function<QCoro::Task<Value>()> start) {
        std::optional<Value> value;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto task = start();
            value.emplace(co_await task);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, 30000));
        return std::move(*value);
    }
    // There is no optional of `void`, so a task without a result is wrapped in one that yields
    // true.
    void awaitDone(std::function<QCoro::Task<>()> start) {
        await<bool>([&]() -> QCoro::Task<bool> {
            auto task = start();
            co_await task;
            co_return true;
        });
    }
    // Looks among the visible rows, so a name inside a folder is found after the model has entered
    // that folder. An unknown name throws, which GoogleTest reports as a failure of the test.
    const EntryTree::Node &row(const std::string &name) {
        for (const EntryTree::Node *node : model->visibleNodes()) {
            if (node->name() == name) {
                return *node;
            }
        }
        throw std::runtime_error("no row " + name);
    }
};

// Runs the three kinds of job in turn on one model. The order matters for the password: the first
// extraction starts with "first" from the listing and reports "second", which the later archive
// test must then receive.
TEST_F(ModelJobsFixture, ExtractionsAndTestsCarryTheSelectionSettingsPasswordAndEncoding) {
    recorder.accepts = "second";
    awaitDone([&] { return model->extractDirectly(nullptr); });
    ASSERT_EQ(recorder.extracts.size(), 1U);
    const auto &direct = recorder.extracts[0];
    // Nothing is selected yet, which stands for the whole archive.
    EXPECT_EQ(direct.selection, EntrySelection::all());
    EXPECT_EQ(direct.options, (ExtractOptions{.destination = ExtractDestination::here(),
                                              .conflictPolicy = ConflictPolicy::overwrite,
                                              .flattenSingleRoot = recorder.settings.flattenSingleRoot,
                                              .password = "first",
                                              .encodingOverride = NameEncoding::cp866}));
    EXPECT_TRUE(direct.after.notify);
    EXPECT_FALSE(direct.quiet);
    EXPECT_FALSE(model->isBusy());
    // The password the coordinator accepted is the window's from now on.
    EXPECT_EQ(model->password(), "second");

    // The folder brings what lies below it: docs, docs/a.txt and docs/sub/b.txt make three
    // entries, so the sheet is given 3 and answers with /sheet/3.
    model->setSelection({"docs"});
    awaitDone([&] { return model->extractWithSheet(nullptr); });
    ASSERT_EQ(recorder.extracts.size(), 2U);
    const auto &sheet = recorder.extracts[1];
    EXPECT_EQ(sheet.options.destination, ExtractDestination::custom(Url::fileUrl("/sheet/3", true)));
    // The sheet's choice wins over the `overwrite` in the settings.
    EXPECT_EQ(sheet.options.conflictPolicy, ConflictPolicy::skip);
    EXPECT_EQ(sheet.selection, EntrySelection::indexes({0, 1, 2}));

    awaitDone([&] { return model->test(nullptr); });
    EXPECT_EQ(recorder.testPasswords, (std::vector<std::optional<std::string>>{"second"}));

    // Every job shares the window's one listing instead of a copy of it.
    ASSERT_TRUE(model->listing());
    EXPECT_EQ(recorder.extracts[0].listing, model->listing());
    EXPECT_EQ(recorder.extracts[1].listing, model->listing());
    EXPECT_EQ(recorder.testListings, std::vector<SharedListing>{model->listing()});
}

// An archive moved away (to the Trash after its extraction) leaves its window saying so, and nothing runs by the
// listing of a file that is no longer there.
TEST_F(ModelJobsFixture, AWindowWhoseArchiveIsGoneSaysSoAndRunsNothing) {
    std::filesystem::rename(scratch / "a.zip", scratch / "moved.zip");
    // Nothing is called on the model in between: it has to notice the rename by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == ArchiveBrowserModel::State::Kind::failed; }, 30000));
    EXPECT_EQ(model->state().error, ArchiveError::notFound((scratch / "a.zip").string()));

    awaitDone([&] { return model->extractDirectly(nullptr); });
    awaitDone([&] { return model->extractWithSheet(nullptr); });
    awaitDone([&] { return model->test(nullptr); });
    // All three jobs have returned by now, so empty records mean that none reached the
    // coordinator, rather than that one is still to come.
    EXPECT_TRUE(recorder.extracts.empty());
    EXPECT_TRUE(recorder.testPasswords.empty());
}

// Follows one quiet extraction after another into the same folder, first for successes, then for
// the ways in which it yields no file.
TEST_F(ModelJobsFixture, AQuietExtractionAnswersTheRowsOwnItemInAFolderOfItsOwn) {
    // A kept lease leaves the files in place for the checks below when it goes.
    const auto into = ScratchFolderLease::kept(scratch / "previews");
    const auto quietly = [&](const EntryTree::Node &node) {
        return await<Outcome>([&] { return model->extractQuietlyReporting(node, into, nullptr); });
    };
    const Outcome first = quietly(row("c.txt"));
    const Outcome second = quietly(row("c.txt"));
    ASSERT_EQ(first.kind, Outcome::Kind::written);
    ASSERT_EQ(second.kind, Outcome::Kind::written);
    // The same row extracted twice gives two items. Each lies at previews/<own folder>/c.txt, so
    // going up two levels from the file leads back to the folder that was handed in.
    EXPECT_NE(first.url, second.url);
    EXPECT_EQ(fs::path(first.url->path()).parent_path().parent_path(), scratch / "previews");
    const auto &request = recorder.extracts.back();
    EXPECT_TRUE(request.quiet);
    // Fixed for quiet work: the settings ask for `overwrite`, and that must not carry over.
    EXPECT_EQ(request.options.conflictPolicy, ConflictPolicy::rename);
    EXPECT_FALSE(request.options.flattenSingleRoot);

    const Outcome folder = quietly(row("docs"));
    ASSERT_EQ(folder.kind, Outcome::Kind::written);
    // `canonical` drops a trailing slash, with which `filename()` would be empty.
    EXPECT_EQ(fs::canonical(folder.url->path()).filename(), "docs");
    EXPECT_TRUE(fs::exists(fs::path(folder.url->path()) / "sub/b.txt"));
    EXPECT_EQ(recorder.extracts.back().selection, EntrySelection::indexes({0, 1, 2}));

    // The recorder writes the file in this case too, so the outcome has to come from the job's
    // result and not from a look at the disk. A failure gives `failed` with its error, and no
    // result gives `nothing`.
    JobResult failedOnly;
    failedOnly.failures = {{"c.txt", ArchiveError::crcMismatch("c.txt")}};
    recorder.answer = failedOnly;
    EXPECT_EQ(quietly(row("c.txt")), Outcome::failed(ArchiveError::crcMismatch("c.txt")));
    recorder.answer.reset();
    EXPECT_EQ(quietly(row("c.txt")), Outcome::nothing());

    fs::remove(scratch / "a.zip");
    // With the archive gone the extraction answers `nothing`, and the model's state has already
    // turned to failed when the call returns.
    EXPECT_EQ(quietly(row("c.txt")), Outcome::nothing());
    EXPECT_EQ(model->state(), ArchiveBrowserModel::State::failed(ArchiveError::notFound((scratch / "a.zip").string())));
}

// Stops a held extraction in three ways and expects the same from each: no outcome, a stop request
// that reached the job, and a folder that lives exactly as long as the job needs it.
TEST_F(ModelJobsFixture, QuietWorkShowsWhileItRunsStopsOnEveryRequestAndKeepsItsFolderToTheEnd) {
    enum class Stopper { escape, caller, closing };
    // The rounds share one model, so the one that closes it comes last.
    for (const Stopper stopper : {Stopper::escape, Stopper::caller, Stopper::closing}) {
        recorder.heldExtractions = 1;
        auto folder = ScratchFolderLease::removed(scratch / "quiet");
        std::stop_source caller;
        std::optional<Outcome> outcome;
        // A copy, since `row` hands out a reference into the model's rows and the job goes on
        // while the model changes.
        const EntryTree::Node node = row("c.txt");
        // The lease is captured by value and the rest by reference, so the job's side has a hold
        // of its own when the test lets go of its pointer.
        spawnOnMain([&, folder]() -> QCoro::Task<> {
            auto extraction = model->extractQuietlyReporting(node, folder, nullptr, caller.get_token());
            outcome.emplace(co_await extraction);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isWorkingQuietly(); }, 30000));
        // From here on the running job alone keeps the folder. A raw path in place of a lease
        // would lose it now, with the extraction still writing.
        folder.reset();
        EXPECT_TRUE(fs::exists(scratch / "quiet")) << "never removed under a running job";
        switch (stopper) {
        case Stopper::escape:
            model->cancelQuietWork();
            break;
        case Stopper::caller:
            caller.request_stop();
            break;
        case Stopper::closing:
            model->close();
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(*outcome, Outcome::nothing());
        // The request is in the record because the held run has ended; the copy in it shares the
        // stop state, so the stop can still be read from it.
        EXPECT_TRUE(recorder.extracts.back().stop.stop_requested());
        EXPECT_FALSE(model->isWorkingQuietly());
        // The job's lease was the last one, so the folder, with the c.txt written before the hold,
        // is removed along with it.
        EXPECT_FALSE(fs::exists(scratch / "quiet")) << "gone with the job";
    }
}

// Starts a second load and leaves it hanging, so that `close` meets a listing still under way.
TEST_F(ModelJobsFixture, ClosingStopsTheListing) {
    recorder.lister.holding = true;
    recorder.lister.answer(listingOfSamples({{.path = "c.txt", .size = 3}}));
    spawnOnMain([&]() -> QCoro::Task<> {
        auto loading = model->load();
        co_await loading;
    });
    // The first request is the load from `SetUp`, the second is the one held here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lister.requests.size() == 2; }, 30000));
    // Checked before closing, so that the stop seen afterwards can be put down to `close`.
    EXPECT_FALSE(recorder.lister.requests.back().stop.stop_requested());
    model->close();
    EXPECT_TRUE(recorder.lister.requests.back().stop.stop_requested());
    // Lets the held load finish, so that its coroutine does not stay behind when the test ends.
    recorder.lister.release();
}

// Adds a preview controller on the loaded model. The window it opens is static and shared, so it
// would survive into the next test unless `TearDown` removed it.
struct QuickLookFixture : ModelJobsFixture {
    std::unique_ptr<QuickLookController> quickLook;

    void SetUp() override {
        ModelJobsFixture::SetUp();
        quickLook = std::make_unique<QuickLookController>(*model);
    }
    void TearDown() override {
        // The controller goes before the window: the window's `destroyed` handler then finds no
        // owner and does nothing. It also has to go before the model, to which it holds a
        // reference.
        quickLook.reset();
        delete QuickLookController::sharedWindow();
    }
    // Returns when the preview has run to its end, so it must not be used for an extraction that
    // is held: nothing would be left to stop it.
    void preview(const std::string &name) {
        awaitDone([&] { return quickLook->preview(row(name)); });
    }
};

// Walks through entries that must not be extracted, each with the page and the text it shows
// instead, and ends with one that must.
TEST_F(QuickLookFixture, FoldersOversizedEntriesAndOtherTypesAreShownByNameWithoutExtracting) {
    // huge.txt lies a single byte above the limit. disk.img.xz is far above it as well, but its
    // type promises no preview at any size, so it is to be shown as `other` and not as `tooLarge`.
    recorder.lister.answer(listingOfSamples({{.path = "docs", .isDirectory = true},
                                             {.path = "docs/a.txt", .size = 1},
                                             {.path = "huge.txt", .size = PreviewWindow::sizeLimit + 1},
                                             {.path = "manual.pdf", .size = PreviewWindow::sizeLimit * 4},
                                             {.path = "disk.img.xz", .size = PreviewWindow::sizeLimit * 4},
                                             {.path = "small.txt", .size = 10}}));
    // Replaces the listing from `SetUp`; until then `row` would not find the new names.
    awaitDone([&] { return model->load(); });
    struct Case {
        const char *name;
        PreviewWindow::Shown shown;
        const char *saysKey;
    };
    for (const auto &[name, shown, saysKey] :
         {Case{"docs", PreviewWindow::Shown::other, "browser.kind.folder"},
          Case{"huge.txt", PreviewWindow::Shown::tooLarge, "browser.preview.tooLarge"},
          Case{"manual.pdf", PreviewWindow::Shown::tooLarge, "browser.preview.tooLarge"},
          Case{"disk.img.xz", PreviewWindow::Shown::other, "browser.preview.unavailable"}}) {
        preview(name);
        // The record runs through the whole loop, so one extraction in an earlier case would show
        // up in the later ones too.
        EXPECT_TRUE(recorder.extracts.empty()) << name;
        PreviewWindow *window = QuickLookController::sharedWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->shown(), shown) << name;
        EXPECT_EQ(window->windowTitle().toStdString(), name);
        const QString says = QString::fromStdString(L10n::string(saysKey));
        // The window keeps labels for several pages. `isVisibleTo` leaves out those on pages that
        // are not in front, where a matching text would prove nothing.
        EXPECT_TRUE(std::ranges::any_of(window->findChildren<QLabel *>(), [&](const QLabel *label) {
            return label->text() == says && label->isVisibleTo(window);
        })) << name;
        if (shown == PreviewWindow::Shown::tooLarge) {
            testing::keepRendering(QuickLookController::sharedWindow()->grab().toImage(), "preview-too-large");
        }
    }
    // The counterpart: a small text file is extracted, exactly once, which shows that the empty
    // record above was not due to a recorder that notes nothing.
    preview("small.txt");
    EXPECT_EQ(recorder.extracts.size(), 1U);
    EXPECT_EQ(QuickLookController::sharedWindow()->shown(), PreviewWindow::Shown::text);
}

// With the preview in front, Alt+Up still goes to the parent folder, as in the archive window; Up alone steps.
TEST_F(QuickLookFixture, AltUpInThePreviewGoesToTheParentFolder) {
    // docs/sub becomes a row once docs is entered. It has no entry of its own and exists through
    // docs/sub/b.txt.
    model->enter(row("docs"));
    model->setSelection({"docs/sub"});
    preview("sub");
    PreviewWindow *window = QuickLookController::sharedWindow();
    ASSERT_NE(window, nullptr);
    // The plain key may move the selection within docs, but the folder shown must stay the same.
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(model->currentDirectory(), "docs");
    QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(model->currentDirectory(), "");
    // After going up, the folder just left is selected, so the user keeps their place.
    ASSERT_EQ(model->selectedNodes().size(), 1U);
    EXPECT_EQ(model->selectedNodes().front().path(), "docs");
}

// Text that is not UTF-8 is read in the code page of the archive's names, detected or chosen; UTF-8 text stays UTF-8.
TEST_F(QuickLookFixture, TextIsReadInTheCodePageOfTheArchivesNames) {
    const std::string japanese = "\u65E5\u672C\u8A9E\u306E\u30E1\u30E2";
    // The same text in the other encoding, so the cases with either kind of bytes must end in the
    // same string.
    const std::string shiftJIS = *text::encode(japanese, stringEncoding(NameEncoding::shiftJIS));
    struct Case {
        const char *name;
        NameEncoding detected;
        std::optional<NameEncoding> chosen;
        std::string bytes;
    };
    // The cases pair the archive's encoding with the file's bytes: detected, chosen by the user
    // over a detected UTF-8, and UTF-8 text that must not be read as Shift-JIS. The last adds the
    // first byte of a two-byte character without its second.
    for (const Case &entry : {
             Case{"detected", NameEncoding::shiftJIS, std::nullopt, shiftJIS},
             Case{"chosen", NameEncoding::utf8, NameEncoding::shiftJIS, shiftJIS},
             Case{"UTF-8 text among Shift-JIS names", NameEncoding::shiftJIS, std::nullopt, japanese},
             Case{"cut inside its last character", NameEncoding::shiftJIS, std::nullopt,
                  shiftJIS + std::string(1, shiftJIS.front())},
         }) {
        SCOPED_TRACE(entry.name);
        auto listing = listingOfSamples({{.path = "memo.txt", .size = 20}});
        listing.encoding = entry.detected;
        listing.encodingVerdict.encoding = entry.detected;
        recorder.lister.answer(std::move(listing));
        awaitDone([&] { return model->load(); });
        if (entry.chosen) {
            // The listing says UTF-8 here, so the text comes out right only if the preview asks
            // for the encoding now in force and not the one first detected.
            model->switchEncoding(*entry.chosen);
        }
        // The recorder writes these bytes in place of the entry's path; the size of 20 in the
        // listing just has to be small enough for a preview.
        recorder.contents["memo.txt"] = entry.bytes;
        preview("memo.txt");
        ASSERT_NE(QuickLookController::sharedWindow(), nullptr);
        ASSERT_EQ(QuickLookController::sharedWindow()->shown(), PreviewWindow::Shown::text);
        const auto *text = QuickLookController::sharedWindow()->findChild<QPlainTextEdit *>();
        ASSERT_NE(text, nullptr);
        // For the cut text this means that the lone last byte is dropped and leaves no replacement
        // character behind.
        EXPECT_EQ(text->toPlainText().toStdString(), japanese);
        QuickLookController::sharedWindow()->close();
        // The window is not necessarily gone when `close` returns, so the event loop runs until it
        // is. The next case then starts with a window of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QuickLookController::sharedWindow() == nullptr; }, 30000));
    }
}

// Interrupts a held extraction twice, first with another preview and then by closing the window,
// and checks that neither leaves anything on show.
TEST_F(QuickLookFixture, OnlyTheLastPreviewIsShownAndClosingThePreviewStopsItsExtraction) {
    recorder.heldExtractions = 1;
    bool firstEnded = false;
    // Started without waiting, since the extraction is held and ends only when the steps below
    // stop it.
    spawnOnMain([&]() -> QCoro::Task<> {
        auto previewing = quickLook->preview(row("c.txt"));
        co_await previewing;
        firstEnded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isWorkingQuietly(); }, 30000));
    // docs is a folder and is shown by name. It adds no request, so `front()` below is still the
    // extraction of c.txt.
    preview("docs");
    // The older preview has to end before its request can be examined, because a held request is
    // recorded at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 30000));
    EXPECT_TRUE(recorder.extracts.front().stop.stop_requested()) << "a newer preview stops the older one";
    EXPECT_EQ(QuickLookController::sharedWindow()->windowTitle(), QStringLiteral("docs"));
    // The older run had written its file before it was stopped, but that copy must not be taken
    // for the one shown.
    EXPECT_TRUE(quickLook->items().empty());

    recorder.heldExtractions = 1;
    firstEnded = false;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto previewing = quickLook->preview(row("c.txt"));
        co_await previewing;
        firstEnded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isWorkingQuietly(); }, 30000));
    // Destroying the window stops the run through its owner. The waiting preview then gets no
    // file, finds that it is no longer showing, and returns without making a new window.
    QuickLookController::sharedWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 30000));
    EXPECT_TRUE(recorder.extracts.back().stop.stop_requested());
    EXPECT_EQ(QuickLookController::sharedWindow(), nullptr) << "a stopped preview opens no window";
}

// While it shows, the preview follows the window's selection; once it is closed, a selection opens nothing.
TEST_F(QuickLookFixture, ThePreviewFollowsANewSelectionWhileItShows) {
    // Waits for the title rather than reading it once, because `toggle` and a new selection merely
    // start a preview and return before it is done.
    const auto showing = [](const char *title) {
        return QTest::qWaitFor(
            [&] {
                PreviewWindow *window = QuickLookController::sharedWindow();
                return window != nullptr && window->windowTitle() == QString::fromUtf8(title);
            },
            30000);
    };
    model->setSelection({"c.txt"});
    quickLook->toggle();
    ASSERT_TRUE(showing("c.txt"));
    // No call to the controller: the model's signal alone has to bring the preview to docs.
    model->setSelection({"docs"});
    ASSERT_TRUE(showing("docs"));
    QuickLookController::sharedWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickLookController::sharedWindow() == nullptr; }, 30000));
    model->setSelection({"c.txt"});
    // Gives a preview started by mistake the chance to open its window before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(QuickLookController::sharedWindow(), nullptr);
}

// Follows a single window from its busy page to the text and on to a folder, with an eye on the
// copies left on disk at each stage.
TEST_F(QuickLookFixture, ThePreviewIsBusyWhileItsFileIsExtractedAndKeepsOnlyTheCopyItShows) {
    recorder.heldExtractions = 1;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto previewing = quickLook->preview(row("c.txt"));
        co_await previewing;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isWorkingQuietly(); }, 30000));
    // The window must be there already while the extraction hangs, not just once the file is
    // ready.
    PreviewWindow *window = QuickLookController::sharedWindow();
    ASSERT_NE(window, nullptr) << "the preview shows its own busy state";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->shown(), PreviewWindow::Shown::extracting);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("c.txt"));
    // The busy page is drawn in the light and the dark appearance; an image of one flat colour
    // would mean that nothing was painted.
    for (const auto &[mode, name] : {std::pair{AppearanceMode::light, "preview-busy-light"},
                                     std::pair{AppearanceMode::dark, "preview-busy-dark"}}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, name);
    }

    // The same entry again, this time not held. It stops the first run, whose end must not close
    // the window, so the `window` pointer stays good.
    preview("c.txt");
    ASSERT_EQ(window->shown(), PreviewWindow::Shown::text);
    ASSERT_EQ(quickLook->items().size(), 1U);
    const fs::path shownCopy = quickLook->items().front().path();
    EXPECT_TRUE(fs::exists(shownCopy)) << "the copy shown stays";
    preview("docs");
    // The copy lies in a folder of its own, and that whole folder has to go although the file in
    // it was made read-only.
    EXPECT_FALSE(fs::exists(shownCopy.parent_path())) << "a copy goes once the preview has moved on";
    // Moving on removes the copy alone; the scratch folder stays for the next preview, held by the
    // controller's lease.
    EXPECT_TRUE(fs::exists(quickLook->scratch()));

    preview("c.txt");
    // Taken before closing, which empties `items()`.
    const fs::path lastCopy = quickLook->items().front().path();
    QuickLookController::sharedWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickLookController::sharedWindow() == nullptr; }, 30000));
    EXPECT_FALSE(fs::exists(lastCopy.parent_path())) << "and once the preview has closed";
}

// Puts the real archive view on the model to see quiet work from the user's side: the indicator
// appears while it runs, and Escape in the table ends it.
TEST_F(ModelJobsFixture, TheWindowShowsQuietWorkAndEscapeStopsIt) {
    QuickLookController quickLook(*model);
    QTemporaryDir settingsFolder;
    // An ini file in a temporary folder keeps the test away from the user's own settings.
    QSettings settings(settingsFolder.filePath("kestro.conf"), QSettings::IniFormat);
    ArchiveBrowserView view(*model, quickLook, {}, settings);
    // Shown, the view lists the archive again.
    recorder.lister.answer(listingOfSamples({{.path = "c.txt", .size = 3}}));
    view.resize(820, 460);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The load from `SetUp` was the first request and the view's own is the second. Waiting for
    // `ready` as well makes sure that `row` below reads the new listing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return recorder.lister.requests.size() == 2 &&
                   model->state().kind == ArchiveBrowserModel::State::Kind::ready;
        },
        30000));
    EXPECT_FALSE(view.quietWorkIndicator()->isVisible());
    recorder.heldExtractions = 1;
    std::optional<Outcome> outcome;
    const EntryTree::Node node = row("c.txt");
    spawnOnMain([&]() -> QCoro::Task<> {
        // The lease is made on the spot and the test keeps no pointer to it, so the folder lasts
        // as long as the job's side holds it.
        auto extraction = model->extractQuietlyReporting(node, ScratchFolderLease::removed(scratch / "quiet"), nullptr);
        outcome.emplace(co_await extraction);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.quietWorkIndicator()->isVisible(); }, 30000));
    testing::keepRendering(view.grab().toImage(), "browser-quiet-work");
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.table()->setFocus();
    // The key goes to the table, where the focus is, and has to find its way from there to the
    // model's quiet work.
    QTest::keyClick(view.table(), Qt::Key_Escape);
    // The extraction is held, so an outcome can come only from the stop that Escape asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    EXPECT_FALSE(view.quietWorkIndicator()->isVisible());
}

} // namespace
} // namespace kestro
