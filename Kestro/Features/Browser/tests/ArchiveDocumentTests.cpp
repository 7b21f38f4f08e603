/*
 * Runs archive windows end to end: real archives are packed with command-line tools in a scratch
 * folder, opened through the document controller, and listed, extracted, previewed or dragged by
 * the real coordinator. Each test begins by opening a path, which gives a window, an error or
 * neither, depending on the double-click setting. Settings, window state and the opener's flags
 * are shared by the fixture and may be changed between two openings. The work is asynchronous, so
 * a test either awaits a task or polls for a file, a log line or a state before it asserts.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "BrowserTestSupport.h"
#include "CoordinatorHarness.h"
#include "CountedWorkerStarts.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Browser/BrowserDrag.h"
#include "Features/Browser/BrowserTableModel.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Browser/ScratchFiles.h"
#include "Features/Extract/ExtractSheet.h"
#include "KestroEngine/Staging.h"
#include "KestroEngine/StagingLedger.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "NonRootRemoval.h"
#include "Services/Stores/SettingsStore.h"
#include "Shared/Components/OneAnswer.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using Kind = ArchiveBrowserModel::State::Kind;
using OpenResult = ArchiveDocumentController::OpenResult;

using testing::names;

// Real archives, listed, extracted and tested by the real coordinator; only the desktop's opener and the compress
// sheet are stand-ins.
struct DocumentFixture : ::testing::Test {
    // Read-only copies must go when their folders are removed, as for a user who is not root.
    testing::NonRootRemoval asUser;
    // Declared after the removal guard and therefore destroyed before it, so the folder with its
    // read-only files is removed while the guard is still in force.
    testing::ScratchFolder scratch;
    testing::CoordinatorHarness harness;
    SettingsStore settings{harness.store.container, harness.store.publisher};
    QTemporaryDir stateFolder;
    QSettings state{stateFolder.filePath("state.conf"), QSettings::IniFormat};
    // Each URL handed to the desktop opener, recorded even when the opener then refuses it.
    std::vector<QUrl> opened;
    // What the stand-in desktop opener does: hand the file on, and whether it is installed at all.
    bool openerTakesFiles = true;
    bool openerInstalled = true;
    // One list of files for each time the compress sheet was asked for.
    std::vector<std::vector<Url>> compressed;
    // Declared last because it holds references to the members above and callbacks into this
    // fixture; TearDown destroys it before any of them.
    std::unique_ptr<ArchiveDocumentController> controller;

    // Packs five files, two in docs and three at the root, which is where the count of 5 in the
    // extraction tests comes from. Extraction goes to the folder "out". With the rename policy a
    // second extraction into the same place adds files instead of replacing them, so an unwanted
    // one shows up in the count.
    void SetUp() override {
        scratch.write("in/docs/readme.txt", "read me\n");
        scratch.write("in/docs/guide.md", "# guide\n");
        scratch.write("in/notes.txt", "plain notes\n");
        scratch.write("in/setup.sh", "echo installing\n");
        scratch.write("in/tool", "#!/bin/sh\necho tool\n");
        scratch.run("cd in && 7zz a ../sample.zip docs notes.txt setup.sh tool");
        fs::create_directories(scratch / "out");
        AppSettings values = settings.settings();
        values.extractDestination = ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true));
        values.conflictPolicy = ConflictPolicy::rename;
        settings.setSettings(values);
        controller = makeController();
    }
    // Builds a controller on the fixture's shared state, so a second one behaves like the next run
    // of the program. The callbacks capture the fixture and read its flags when they are called,
    // which lets a test change the opener's behaviour with windows already open.
    std::unique_ptr<ArchiveDocumentController> makeController() {
        return std::make_unique<ArchiveDocumentController>(
            BrowserJobs::through(harness.coordinator, settings, &ExtractSheet::present),
            BrowserDesktop{.openArchives = {},
                           .compress = [this](std::vector<Url> files, QPointer<QWidget>) -> QCoro::Task<> {
                               compressed.push_back(std::move(files));
                               co_return;
                           },
                           .openUrl =
                               [this](const QUrl &url) {
                                   opened.push_back(url);
                                   return openerTakesFiles;
                               },
                           .hasOpener = [this] { return openerInstalled; },
                           .draggedFiles = std::make_shared<DraggedFiles>(scratch / "drags")},
            state);
    }
    // The controller goes first, with its windows. The preview window is shared by the whole
    // process, so one that is left over is deleted here; otherwise the next test would find it and
    // take it for its own.
    void TearDown() override {
        controller.reset();
        if (auto *preview = QuickLookController::sharedWindow()) {
            delete preview;
        }
    }

    // Waits until the controller has decided what opening means: a window, an error, or neither
    // when the settings extract or the question is dismissed. The listing of a new window may
    // still be running then.
    OpenResult open(const fs::path &path) {
        const Url url = Url::fileUrl(path.string());
        return awaitTask<OpenResult>([&] { return controller->openDocument(url); });
    }
    // A window whose listing has arrived.
    ArchiveWindow &openListed(const fs::path &path) {
        // Needs a double-click setting that browses, since the others return no window. EXPECT is
        // used because ASSERT works only in functions that return void.
        const OpenResult result = open(path);
        EXPECT_FALSE(result.error.has_value());
        ArchiveWindow *window = result.window;
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->model().state().kind == Kind::ready; }, 30000));
        return *window;
    }
    // Searches the rows now visible, so the right folder has to be entered first. It returns a
    // reference and has no value for "not found"; it throws instead, which the test framework
    // reports as a failure.
    static const EntryTree::Node &row(ArchiveWindow &window, const std::string &name) {
        for (const EntryTree::Node *node : window.model().visibleNodes()) {
            if (node->name() == name) {
                return *node;
            }
        }
        throw std::runtime_error("no row " + name);
    }
    // A running extraction makes and removes its staging folder under the walk: an entry that vanishes ends the
    // walk early, and the callers that poll simply look again.
    static std::vector<fs::path> filesBelow(const fs::path &folder) {
        // A folder that does not exist sets the error in the iterator's constructor and gives an
        // empty list, so a caller can poll before the extraction has created it. The order of the
        // result is unspecified.
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
            if (walk->is_regular_file(error)) {
                files.push_back(walk->path());
            }
        }
        return files;
    }
};

TEST_F(DocumentFixture, OpensOneWindowPerArchiveAndListsItsFoldersFirst) {
    ScopedLogCapture log;
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    ArchiveBrowserModel &model = window.model();
    // One line, once the rows are painted, for measuring from outside.
    const auto readyLines = [&] {
        // Filters the captured log by the message's beginning, since other lines are logged during
        // the same time.
        std::vector<std::string> lines;
        for (const std::string &message : log.sink().messages()) {
            if (message.starts_with("Archive window ready: ")) {
                lines.push_back(message);
            }
        }
        return lines;
    };
    // The listing can be ready before the rows are painted, so the log line needs a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readyLines().empty(); }, 30000));
    const std::string ready = readyLines().front();
    const std::string count = std::to_string(model.listing()->tree.entries().size());
    EXPECT_TRUE(ready.starts_with("Archive window ready: " + count + " entries in ") && ready.ends_with(" ms"))
        << ready;
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"docs", "notes.txt", "setup.sh", "tool"}));
    // "plain notes" is 11 characters, and the line break makes 12.
    EXPECT_EQ(row(window, "notes.txt").totalSize, 12);
    EXPECT_EQ(ArchiveBrowserModel::kind(row(window, "docs")), L10n::string("browser.kind.folder"));
    EXPECT_TRUE(row(window, "notes.txt").entry()->modifiedAt.has_value());
    model.enter(row(window, "docs"));
    EXPECT_EQ(names(model.visibleNodes()), (std::vector<std::string>{"guide.md", "readme.txt"}));
    EXPECT_EQ(model.breadcrumb(), std::vector<std::string>{"docs"});
    model.goUp();
    EXPECT_EQ(model.currentDirectory(), "");

    // The same file, however it is named, has only its window brought forward.
    const OpenResult again = open(scratch / "out" / ".." / "sample.zip");
    EXPECT_TRUE(again.wasAlreadyOpen);
    EXPECT_EQ(again.window, &window);
    // Paints the window once more at once; the line about readiness must not be written a second
    // time.
    window.repaint();
    EXPECT_EQ(readyLines().size(), 1U);

    scratch.run("cp sample.zip second.zip");
    ArchiveWindow &second = openListed(scratch / "second.zip");
    EXPECT_EQ(controller->windows().size(), 2U);
    // A further window is placed 24 pixels right of and below the one before, so that it does not
    // cover it exactly.
    EXPECT_EQ(second.pos(), window.pos() + QPoint(24, 24));

    const QSize kept(1000, 700);
    second.resize(kept);
    // A closed window is deleted later, from the event loop. The QPointer turns null at that
    // moment, and then the controller's list can be counted.
    QPointer<ArchiveWindow> closing(&second);
    second.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    EXPECT_EQ(controller->windows().size(), 1U);
    // The size comes from the window closed last, not from the first window, which is still open
    // with its own size.
    ArchiveWindow &third = openListed(scratch / "second.zip");
    EXPECT_EQ(third.size(), kept);

    // The failure is told twice: returned to the caller and shown to the user, and both must be
    // the same error.
    const OpenResult missing = open(scratch / "gone.zip");
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->caseName(), "notFound");
    EXPECT_EQ(harness.errorsShown, std::vector<ArchiveError>{*missing.error}) << "shown with the error alert";
}

// The program ending with an archive window open keeps its frame for the next run's first window.
TEST_F(DocumentFixture, AFrameIsKeptWhenTheProgramEndsWithTheWindowOpen) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    const QSize kept(1010, 690);
    window.resize(kept);
    // The right side is evaluated first, so the new controller already exists when the assignment
    // destroys the old one with its window still open. A frame saved at that moment is found only
    // if it is read when a window opens and not when a controller is made.
    controller = makeController();
    EXPECT_EQ(openListed(scratch / "sample.zip").size(), kept);
}

TEST_F(DocumentFixture, AFileThatIsNoRegularFileIsRefusedAtOnce) {
    const auto fifo = scratch / "pipe.zip";
    // Opening a named pipe for reading blocks until someone writes to it. The kind of file
    // therefore has to be checked before it is opened, or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const OpenResult refused = open(fifo);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(*refused.error, ArchiveError::unsupportedFormat("pipe.zip"));
    EXPECT_TRUE(controller->windows().empty());
}

// The error alert's Retry reads the archive again: here it has arrived by then, so the second try succeeds.
TEST_F(DocumentFixture, RetryOnAnUnreadableArchivesAlertReadsItAgain) {
    // Tries both ways an opening can meet a missing file: a window that lists it and an extraction
    // without a window. Each pass uses its own name, because the file must be absent at first and
    // copy_file fails on an existing target.
    for (const DoubleClickAction action : {DoubleClickAction::browse, DoubleClickAction::extractToNamedFolder}) {
        AppSettings values = settings.settings();
        values.doubleClickAction = action;
        settings.setSettings(values);
        const fs::path late = scratch / (action == DoubleClickAction::browse ? "late.zip" : "later.zip");
        int shown = 0;
        // The presenter puts the archive in place and then answers true, which asks for another
        // try. A count of one shows that the second try went through without a further alert.
        harness.coordinator.errorPresenter = [&](ArchiveError, std::optional<Url>, std::optional<Url>,
                                                 JobCoordinator::Window) -> QCoro::Task<bool> {
            ++shown;
            fs::copy_file(scratch / "sample.zip", late);
            co_return true;
        };
        const OpenResult result = open(late);
        EXPECT_EQ(shown, 1);
        if (action == DoubleClickAction::browse) {
            EXPECT_NE(result.window, nullptr);
        } else {
            // The browsing pass extracts nothing, so all five files come from this one.
            EXPECT_TRUE(QTest::qWaitFor([&] { return filesBelow(scratch / "out").size() == 5U; }, 30000));
        }
    }
}

// A file without a byte is what a failed download leaves: its window says it is no archive, not that it is empty.
TEST_F(DocumentFixture, AFileWithoutBytesOpensAsNoArchive) {
    scratch.write("download.zip", "");
    const OpenResult result = open(scratch / "download.zip");
    ASSERT_NE(result.window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.window->model().state().kind == Kind::failed; }, 30000));
    EXPECT_EQ(*result.window->model().state().error, ArchiveError::unsupportedFormat("download.zip"));
}

// The keys of a file manager: a new window starts in its rows; Alt+Up goes to the parent folder from anywhere in the
// window, selecting the folder left; Ctrl+W closes it.
TEST_F(DocumentFixture, AltUpGoesToTheParentFolderAndCtrlWClosesTheWindow) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The application's focus widget is meaningful only while the window is active, hence the wait
    // before it.
    EXPECT_EQ(QApplication::focusWidget(), window.view().table());
    // Both widgets handle arrow keys themselves. The shortcut has to win over the table's row
    // movement and over the text field alike.
    for (QWidget *focus :
         {static_cast<QWidget *>(window.view().table()), static_cast<QWidget *>(window.view().searchField())}) {
        window.model().enter(row(window, "docs"));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(window.model().currentDirectory(), "") << focus->metaObject()->className();
        EXPECT_EQ(window.model().selection(), ArchiveBrowserModel::Selection{"docs"});
    }

    QPointer<ArchiveWindow> closing(&window);
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    EXPECT_TRUE(controller->windows().empty());
}

TEST_F(DocumentFixture, TheDoubleClickSettingExtractsAtOnceOrAsks) {
    AppSettings values = settings.settings();
    // No window is returned here, and the files are there as soon as the opening has been awaited,
    // so the five are counted without polling. Opening the destination afterwards is switched on,
    // yet nothing may be revealed.
    values.doubleClickAction = DoubleClickAction::extractToNamedFolder;
    values.extractAfter.openDestination = true;
    settings.setSettings(values);
    const OpenResult extracted = open(scratch / "sample.zip");
    EXPECT_EQ(extracted.window, nullptr);
    EXPECT_FALSE(extracted.error.has_value());
    EXPECT_EQ(filesBelow(scratch / "out").size(), 5U);
    EXPECT_TRUE(harness.actions->revealed.empty());

    values.doubleClickAction = DoubleClickAction::ask;
    settings.setSettings(values);
    // The third button and a dismissed alert both end without a window; the first button opens
    // one. The previous presenter is put back before the assertions, so a failing one cannot leave
    // this alert in place for later tests.
    for (const auto &[answer, window] :
         std::vector<std::pair<std::optional<std::size_t>, bool>>{{2, false}, {std::nullopt, false}, {0, true}}) {
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(answer);
        const auto previous = AlertPresenter::replace(alerts);
        const OpenResult result = open(scratch / "sample.zip");
        AlertPresenter::replace(previous);
        EXPECT_EQ(result.window != nullptr, window);
        ASSERT_EQ(alerts->shown.size(), 1U);
    }
    // Only the last of the three answers opened a window, so the newest window is that one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->windows().back()->model().state().kind == Kind::ready; }, 30000));
    // Still the five files from the first part: none of the three answers extracted. Another
    // extraction would have been renamed beside them and raised the count.
    EXPECT_EQ(filesBelow(scratch / "out").size(), 5U);
}

// "Extract it to a new folder" keeps its word whatever the Extract destination: never loose beside the archive.
TEST_F(DocumentFixture, ExtractingToANewFolderOnOpeningMakesOneWhereverTheDestinationIs) {
    struct Case {
        const char *name;
        ExtractDestination destination;
        fs::path folder;
    };
    // With the archive's own folder as destination a folder named after the archive is still made,
    // so the first two cases expect the same place. The chosen folder already is a folder apart.
    const std::vector<Case> cases{
        {"the archive's folder", ExtractDestination::here(), scratch / "sample"},
        {"a new folder", ExtractDestination::namedFolder(), scratch / "sample"},
        {"a chosen folder", ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
         scratch / "out"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AppSettings values = settings.settings();
        values.doubleClickAction = DoubleClickAction::extractToNamedFolder;
        values.extractDestination = testCase.destination;
        settings.setSettings(values);
        const OpenResult extracted = open(scratch / "sample.zip");
        EXPECT_EQ(extracted.window, nullptr);
        EXPECT_EQ(filesBelow(testCase.folder).size(), 5U);
        // A file at the root of the archive would land here if the contents were unpacked loose
        // beside it.
        EXPECT_FALSE(fs::exists(scratch / "notes.txt"));
        // The first two cases extract to the same folder. Without this the second would find five
        // files there, add five renamed ones and count ten.
        fs::remove_all(testCase.folder);
    }
}

// An alert that stays open until the test answers it.
struct HeldAlert : AlertPresenter {
    // What the alert's task is suspended on. Delivering a button's index resumes it with that
    // button; delivering nothing counts as a dismissal.
    OneAnswer<std::size_t> answer;
    // Set before the task suspends, so a test can tell that the question is up while no answer has
    // been given.
    bool shown = false;
    QCoro::Task<std::optional<std::size_t>> show(AlertDescription, QPointer<QWidget>) override {
        shown = true;
        co_return co_await answer;
    }
};

// The double-click setting's question comes before any flow: it holds the program open as a flow does, so that a
// quit when done does not take the user's answer away.
TEST_F(DocumentFixture, TheAskAlertHoldsTheProgramOpen) {
    AppSettings values = settings.settings();
    values.doubleClickAction = DoubleClickAction::ask;
    settings.setSettings(values);
    const auto alert = std::make_shared<HeldAlert>();
    const auto previous = AlertPresenter::replace(alert);
    // Starts the opening and returns. Awaiting it, as the helper does, would block the test at the
    // alert it is meant to answer.
    controller->open(Url::fileUrl((scratch / "sample.zip").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->shown; }, 30000));
    EXPECT_FALSE(harness.coordinator.isIdle());
    // Dismissed without a choice: nothing follows, so the coordinator must become idle again once
    // the task has ended.
    alert->answer.deliver(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000));
    // Put back only now, since the alert had to stay in place for as long as the opening was
    // running.
    AlertPresenter::replace(previous);
}

// The alert offers what its extract button does under the settings of the moment.
TEST_F(DocumentFixture, TheAskAlertSaysWhereTheSettingsExtractTo) {
    struct Case {
        ExtractDestination destination;
        std::string button;
        std::string explanation;
    };
    // The button names the folder that will receive the files: "sample" from the archive's name
    // without its extension, "out" from the last part of the chosen path. The explanation for a
    // chosen folder gives the full path.
    const Case cases[] = {
        {ExtractDestination::here(), L10n::string("term.extractHere"), L10n::string("doubleClick.ask.message.here")},
        {ExtractDestination::namedFolder(), L10n::format("term.extractToFolder", {std::string("sample")}),
         L10n::string("doubleClick.ask.message")},
        {ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
         L10n::format("term.extractToFolder", {std::string("out")}),
         L10n::format("doubleClick.ask.message.custom %@", {(scratch / "out").string()})},
    };
    for (const auto &[destination, button, explanation] : cases) {
        AppSettings values = settings.settings();
        values.doubleClickAction = DoubleClickAction::ask;
        values.extractDestination = destination;
        settings.setSettings(values);
        // Answers with the third button, which does not extract, so the three passes leave no
        // files behind. The button under test is the second.
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(2);
        const auto previous = AlertPresenter::replace(alerts);
        open(scratch / "sample.zip");
        AlertPresenter::replace(previous);
        ASSERT_EQ(alerts->shown.size(), 1U);
        EXPECT_EQ(alerts->shown[0].buttons[1], button);
        EXPECT_EQ(alerts->shown[0].informativeText, explanation);
    }
}

// A double-clicked stream archive is extracted whole by one worker start, with no listing before it; a selection in
// an open window is extracted by the window's own listing, again by one start.
TEST_F(DocumentFixture, AStreamArchiveTakesOneWorkerStartWholeOrSelected) {
    scratch.run("cd in && tar --zstd -cf ../sample.tar.zst docs notes.txt setup.sh tool");
    AppSettings values = settings.settings();
    values.doubleClickAction = DoubleClickAction::extractToNamedFolder;
    settings.setSettings(values);
    {
        // Counting begins before the archive is opened, so a listing run ahead of the extraction
        // would make it two. The inner block ends this count before the second half starts its
        // own.
        const testing::CountedWorkerStarts starts(scratch / "whole.log");
        const OpenResult extracted = open(scratch / "sample.tar.zst");
        EXPECT_EQ(extracted.window, nullptr);
        EXPECT_EQ(filesBelow(scratch / "out").size(), 5U);
        EXPECT_EQ(starts.count(), 1);
    }

    values.doubleClickAction = DoubleClickAction::browse;
    values.extractDestination = ExtractDestination::custom(Url::fileUrl((scratch / "selected").string(), true));
    settings.setSettings(values);
    ArchiveWindow &window = openListed(scratch / "sample.tar.zst");
    // Created after the listing has arrived, so the start that made the listing is left out and
    // the one counted belongs to the extraction.
    const testing::CountedWorkerStarts starts(scratch / "selection.log");
    window.model().setSelection({"docs"});
    window.view().extractButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesBelow(scratch / "selected").size() == 2U; }, 60000));
    // The two files can be there before the work has ended. The count is read after the window is
    // idle, so a late second start would be noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().isBusy(); }, 60000));
    EXPECT_EQ(starts.count(), 1);
    EXPECT_TRUE(harness.errorsShown.empty());
}

TEST_F(DocumentFixture, ExtractsTheSelectionAndTestsThroughTheCoordinator) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    window.model().setSelection({"docs"});
    window.view().extractButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesBelow(scratch / "out").size() == 2U; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().isBusy(); }, 30000));
    // The files keep their path in the archive: a selected folder arrives as a folder, not as its
    // loose contents.
    for (const fs::path &file : filesBelow(scratch / "out")) {
        EXPECT_EQ(file.parent_path().filename(), "docs");
    }

    window.testArchive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.lastTest().has_value(); }, 30000));
    EXPECT_TRUE(harness.errorsShown.empty());
    // One record for the extraction and one for the test.
    EXPECT_EQ(harness.tasks.records().size(), 2U);
}

// A new window selects its first row for the keyboard; Extract still takes the whole archive until the user picks
// rows of their own.
TEST_F(DocumentFixture, ExtractTakesTheWholeArchiveUntilTheUserSelects) {
    // Makes a gesture out of a list of keys. The list is captured by value, because the gesture
    // runs long after this call has returned.
    const auto keys = [](std::vector<Qt::Key> pressed) {
        return [pressed](ArchiveWindow &window) {
            for (const Qt::Key key : pressed) {
                QTest::keyClick(window.view().table(), key);
            }
        };
    };
    struct Case {
        const char *name;
        std::function<void(ArchiveWindow &)> gesture;
        std::vector<std::string> extracted;
    };
    // The row selected on opening is docs, but it does not count as a choice. Down chooses
    // notes.txt; Down and Up come back to docs, now by the user's hand, so its two files are
    // taken. Return enters docs and selects guide.md automatically, which again is no choice, so
    // all five are extracted. A click on the already selected first row does make it a choice.
    const std::vector<Case> cases{
        {"opened", keys({}), {"guide.md", "notes.txt", "readme.txt", "setup.sh", "tool"}},
        {"one row down", keys({Qt::Key_Down}), {"notes.txt"}},
        {"down and back up", keys({Qt::Key_Down, Qt::Key_Up}), {"guide.md", "readme.txt"}},
        {"into the first folder",
         keys({Qt::Key_Return}),
         {"guide.md", "notes.txt", "readme.txt", "setup.sh", "tool"}},
        {"a click on the first row",
         [](ArchiveWindow &window) {
             BrowserTableView &table = *window.view().table();
             QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                               table.visualRect(table.model()->index(0, 0)).center());
         },
         {"guide.md", "readme.txt"}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each pass starts with an empty folder; files left from the pass before would be counted
        // with the new ones.
        fs::remove_all(scratch / "out");
        fs::create_directories(scratch / "out");
        // The records add up over the passes, so the wait looks for one more than before and not
        // for a fixed number.
        const std::size_t recorded = harness.tasks.records().size();
        ArchiveWindow &window = openListed(scratch / "sample.zip");
        ASSERT_EQ(window.model().selection(), ArchiveBrowserModel::Selection{"docs"});
        entry.gesture(window);
        window.view().extractButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.tasks.records().size() == recorded + 1; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().isBusy(); }, 30000));
        std::vector<std::string> extracted;
        for (const fs::path &file : filesBelow(scratch / "out")) {
            extracted.push_back(file.filename().string());
        }
        // Directory iteration has no defined order, and the expected names are listed
        // alphabetically.
        std::ranges::sort(extracted);
        EXPECT_EQ(extracted, entry.extracted);
        window.close();
        // An archive that is still open would only have its window brought forward, with the
        // selection of this pass. The window has to be gone before the next one opens the same
        // file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->windows().empty(); }, 30000));
    }
}

TEST_F(DocumentFixture, OpensAPlainFileAsAReadOnlyCopyAndOnlyPreviewsWhatCouldRun) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    const BrowserTableActions &actions = window.view().actions();
    actions.activate(row(window, "notes.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1U; }, 30000));
    // The copy lies one folder deeper than the folder made for the opening, so the recognisable
    // prefix is found two levels up, and that is also the folder to remove.
    const fs::path copy = opened[0].toLocalFile().toStdString();
    EXPECT_EQ(testing::readFile(copy), "plain notes\n");
    // Readable by all and writable by no one, so an application cannot save changes into a copy
    // that will not go back into the archive.
    EXPECT_EQ(testing::permissions(copy), fs::perms(0444));
    EXPECT_TRUE(copy.parent_path().parent_path().filename().string().starts_with("kestro-open-"));

    // The two cover different signs of a program: setup.sh has a script's extension but no "#!"
    // line, while tool has no extension and begins with one. Both must end in the preview window.
    for (const std::string name : {"setup.sh", "tool"}) {
        actions.activate(row(window, name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto *preview = QuickLookController::sharedWindow();
                return preview != nullptr && preview->path().endsWith(QString::fromStdString(name));
            },
            30000))
            << name;
    }
    // Still the one text file: neither script was handed to the desktop.
    EXPECT_EQ(opened.size(), 1U);
    ScratchFiles::remove(copy.parent_path().parent_path());
    EXPECT_FALSE(fs::exists(copy.parent_path().parent_path()));
}

// A file the desktop does not take says why: no application for its kind, or no opener installed at all.
TEST_F(DocumentFixture, AFileThatCannotBeOpenedSaysWhetherTheOpenerIsMissing) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    // The opener is asked and refuses. Whether one is installed then decides between the two
    // reasons.
    openerTakesFiles = false;
    for (const auto &[installed, reason] :
         std::vector<std::pair<bool, std::string>>{{true, "browser.open.noApp"}, {false, "browser.open.noOpener"}}) {
        SCOPED_TRACE(reason);
        openerInstalled = installed;
        const auto alerts = std::make_shared<testing::AnsweringAlerts>(1);
        const auto previous = AlertPresenter::replace(alerts);
        window.view().actions().activate(row(window, "notes.txt"));
        // The result is kept and asserted after the presenter has been restored, so a timeout
        // cannot leave the replaced one behind.
        const bool shown = QTest::qWaitFor([&] { return !alerts->shown.empty(); }, 30000);
        AlertPresenter::replace(previous);
        ASSERT_TRUE(shown);
        EXPECT_EQ(alerts->shown[0].message, L10n::format("browser.open.failed.title %@", {std::string("notes.txt")}));
        EXPECT_EQ(alerts->shown[0].informativeText, L10n::string(reason));
    }
    // The opener records a URL before it refuses, so the copies of both passes are in this list
    // and can be cleared away.
    for (const QUrl &copy : opened) {
        ScratchFiles::remove(fs::path(copy.toLocalFile().toStdString()).parent_path().parent_path());
    }
}

// A symbolic link's row says it is a link, not an empty document; its properties say where it points when the
// listing tells (a tar's headers do; a zip's directory keeps the target in the entry's data).
TEST_F(DocumentFixture, ALinkRowSaysItIsALinkAndWhereItPoints) {
    // The 7zz switch -snl stores the link itself; without it the file the link points to would be
    // packed.
    scratch.run("cd in && ln -s notes.txt shortcut && tar -cf ../links.tar notes.txt shortcut && "
                "7zz a -snl ../links.zip notes.txt shortcut >/dev/null");
    struct Case {
        const char *archive;
        std::optional<std::string> target;
    };
    for (const Case &entry : {Case{"links.tar", "notes.txt"}, Case{"links.zip", std::nullopt}}) {
        SCOPED_TRACE(entry.archive);
        ArchiveWindow &window = openListed(scratch / entry.archive);
        const EntryTree::Node &link = row(window, "shortcut");
        EXPECT_EQ(BrowserTableModel::text(link, ArchiveBrowserModel::SortColumn::kind).toStdString(), "Symbolic Link");
        // A dash instead of a number, because a size of zero would look like an empty document.
        EXPECT_EQ(BrowserTableModel::text(link, ArchiveBrowserModel::SortColumn::size), QStringLiteral("\u2014"));
        const auto properties = EntryPropertiesView::rows(link);
        // Looks the row up by its key, the first half of the pair. A missing row is turned into an
        // empty optional, so one comparison covers the tar, which has a target, and the zip, which
        // has none.
        const auto pointsTo = std::ranges::find(properties, std::string("browser.properties.linkTarget"),
                                                &EntryPropertiesView::Row::first);
        EXPECT_EQ(pointsTo == properties.end() ? std::nullopt : std::optional(pointsTo->second), entry.target);
        EXPECT_EQ(std::ranges::count(properties, std::string("browser.properties.size"),
                                     &EntryPropertiesView::Row::first),
                  0);
        window.close();
    }
}

// Space on a link row previews the link itself: what it is and, where the listing tells, where it points; nothing
// is extracted for it.
TEST_F(DocumentFixture, SpaceOnALinkRowSaysItIsALinkAndWhereItPoints) {
    // The target contains markup characters and does not exist. The preview must show the text as
    // it stands, not as bold type, and must not depend on the target being there.
    scratch.run("cd in && ln -s 'docs/<b>guide</b>.md' shortcut && tar -cf ../links.tar shortcut && "
                "7zz a -snl ../links.zip shortcut >/dev/null");
    struct Case {
        const char *archive;
        QString detail;
    };
    for (const Case &entry : {Case{"links.tar", "Symbolic link to “docs/<b>guide</b>.md”"},
                              Case{"links.zip", "Symbolic link. The archive’s list does not say where it points."}}) {
        SCOPED_TRACE(entry.archive);
        ArchiveWindow &window = openListed(scratch / entry.archive);
        window.model().setSelection({"shortcut"});
        QTest::keyClick(window.view().table(), Qt::Key_Space);
        // A preview that closes again, having nothing to show, is no answer.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const PreviewWindow *shown = QuickLookController::sharedWindow();
                return shown != nullptr && shown->shown() == PreviewWindow::Shown::link;
            },
            30000));
        PreviewWindow *preview = QuickLookController::sharedWindow();
        EXPECT_EQ(preview->windowTitle(), "shortcut");
        EXPECT_EQ(preview->detail(), entry.detail);
        // The preview has no extracted file behind it, so the list of items stays empty.
        EXPECT_TRUE(window.quickLook().items().empty());
        if (entry.archive == std::string("links.tar")) {
            for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
                const testing::AppearanceScope appearance(mode);
                QCoreApplication::processEvents();
                const QImage image = preview->grab().toImage();
                EXPECT_FALSE(testing::isFlat(image));
                testing::keepRendering(image, mode == AppearanceMode::light ? "preview-link-light" : "preview-link-dark");
            }
        }
        preview->close();
        window.close();
        // The preview window is shared between archive windows. Unless it is gone, the next pass
        // would find this one, already showing a link, and compare the wrong text.
        ASSERT_TRUE(QTest::qWaitFor([] { return QuickLookController::sharedWindow() == nullptr; }, 30000));
    }
}

// A drop target may read a dragged file long after the drop, so the files stay when their window closes: in
// recorded staging folders (which a crash leaves to the next start's sweep) until the program quits.
TEST_F(DocumentFixture, DraggedFilesOutliveTheirWindowUntilTheProgramQuits) {
    // The ledger is installed for the whole process, so it is taken out again at the end of the
    // test. Each staging folder should have a record in it for as long as the folder exists.
    StagingLedger::install(std::make_shared<StagingLedger>(Url::fileUrl((scratch / "ledger").string(), true)));
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    // Copies of the nodes, because the work on them goes on while the event loop runs.
    const std::vector<EntryTree::Node> dragged{row(window, "docs"), row(window, "notes.txt")};
    std::shared_ptr<QMimeData> data =
        awaitTask<std::shared_ptr<QMimeData>>([&]() -> QCoro::Task<std::shared_ptr<QMimeData>> {
            auto preparing = BrowserDrag::prepare(dragged, window.view().actions().dragOut);
            co_return co_await preparing;
        });
    ASSERT_NE(data, nullptr);
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    // The URLs come in the order of the dragged rows: the folder docs first, then notes.txt.
    const fs::path folder = urls[0].toLocalFile().toStdString();
    const fs::path notes = urls[1].toLocalFile().toStdString();
    EXPECT_TRUE(fs::is_regular_file(folder / "readme.txt"));
    EXPECT_EQ(testing::readFile(notes), "plain notes\n");
    std::vector<fs::path> stagings;
    for (const fs::path &item : {folder, notes}) {
        // A dragged item lies two levels below its staging folder. The folder's name is the common
        // prefix and an identifier, and the ledger's record is that identifier with ".json".
        const fs::path staging = item.parent_path().parent_path();
        EXPECT_TRUE(staging.filename().string().starts_with(Staging::prefix)) << staging;
        EXPECT_TRUE(
            fs::exists(scratch / "ledger" / (staging.filename().string().substr(Staging::prefix.size()) + ".json")))
            << "recorded, so a crash leaves nothing for good";
        stagings.push_back(staging);
    }

    // A preview is made so that the window has a scratch folder of its own. Unlike the dragged
    // files, that folder must disappear with the window.
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto previewing = window.quickLook().preview(row(window, "notes.txt"));
        co_await previewing;
        co_return true;
    });
    // Taken as a copy while the window lives, since it cannot be asked after it has closed.
    const fs::path previews = window.quickLook().scratch();
    ASSERT_TRUE(fs::exists(previews));
    QPointer<ArchiveWindow> closing(&window);
    window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    EXPECT_FALSE(fs::exists(previews));
    EXPECT_EQ(QuickLookController::sharedWindow(), nullptr);
    EXPECT_EQ(testing::readFile(notes), "plain notes\n") << "a drop target may still read it";
    EXPECT_TRUE(fs::is_regular_file(folder / "readme.txt"));

    // Ends the program as far as the dragged files are concerned. The drag's data object is still
    // held here, and the files must go all the same.
    controller.reset();
    for (const fs::path &staging : stagings) {
        EXPECT_FALSE(fs::exists(staging));
    }
    EXPECT_TRUE(filesBelow(scratch / "ledger").empty()) << "every record struck";
    StagingLedger::install(nullptr);
}

// A row that could not be extracted for a drag leaves nothing of its attempt behind until the program quits.
TEST_F(DocumentFixture, ADraggedRowThatFailsLeavesNoFolder) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    // Spoiled after the listing has arrived: the rows are still there to be dragged, but
    // extracting one of them now fails.
    std::ofstream(scratch / "sample.zip", std::ios::trunc) << "no longer an archive";
    std::shared_ptr<QMimeData> data =
        awaitTask<std::shared_ptr<QMimeData>>([&]() -> QCoro::Task<std::shared_ptr<QMimeData>> {
            auto preparing = BrowserDrag::prepare({row(window, "docs")}, window.view().actions().dragOut);
            co_return co_await preparing;
        });
    EXPECT_EQ(data, nullptr);
    // Staging could have been made beside the archive or in the folder for drags. If the latter
    // was not created, the error code makes the loop run zero times instead of throwing.
    for (const fs::path &place : {scratch / "", scratch / "drags"}) {
        std::error_code missing;
        for (const fs::directory_entry &item : fs::directory_iterator(place, missing)) {
            EXPECT_FALSE(item.path().filename().string().starts_with(Staging::prefix)) << item.path();
        }
    }
}

TEST_F(DocumentFixture, ClosingTheWindowDuringQuietWorkLeavesNoAlertAndNoFolder) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    const fs::path previews = window.quickLook().scratch();
    window.model().setSelection({"notes.txt"});
    window.quickLook().toggle();
    bool dragEnded = false;
    // Nodes and drag action are moved or copied into the coroutine, because the window that
    // supplied them is closed while it runs. The flag is held by reference, which is why the test
    // waits for it before it ends.
    spawnOnMain([nodes = std::vector<EntryTree::Node>{row(window, "docs")}, dragOut = window.view().actions().dragOut,
                 &dragEnded]() -> QCoro::Task<> {
        auto preparing = BrowserDrag::prepare(nodes, dragOut);
        co_await preparing;
        dragEnded = true;
    });
    QPointer<ArchiveWindow> closing(&window);
    window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    // Both pieces of work have to be over: the preview's folder removed and the drag's task
    // finished, whether or not the drag got its files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(previews) && dragEnded; }, 30000));
    // The checks that follow are for things that must not happen. The extra time lets a late step
    // create the folder again or raise an alert, which would then be seen.
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(previews));
    EXPECT_TRUE(harness.errorsShown.empty());
    EXPECT_EQ(QuickLookController::sharedWindow(), nullptr);
}

TEST_F(DocumentFixture, ADropOpensArchivesAndOffersTheOtherFilesForCompression) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    // The last extension decides, so photo.zip.jpg is no archive in spite of the "zip" in its
    // name. The folder is no archive either.
    scratch.run("cp sample.zip other.zip && touch photo.zip.jpg");
    const Url other = Url::fileUrl((scratch / "other.zip").string());
    const Url photo = Url::fileUrl((scratch / "photo.zip.jpg").string());
    const Url folder = Url::fileUrl((scratch / "in").string(), true);
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto dropping = window.view().openDropped({other, photo, folder});
        co_await dropping;
        co_return true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->windows().size() == 2U; }, 30000));
    EXPECT_EQ(controller->windows().back()->url(), other);
    // One request for the sheet with both items in the order they were dropped, not one request
    // for each.
    ASSERT_EQ(compressed.size(), 1U);
    EXPECT_EQ(compressed[0], (std::vector<Url>{photo, folder}));
}

TEST_F(DocumentFixture, ThePreviewWalksTheRowsWithTheArrowKeys) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    ArchiveBrowserModel &model = window.model();
    // The rows are docs, notes.txt, setup.sh and tool, so two steps down from here reach the last
    // one.
    model.setSelection({"notes.txt"});
    window.quickLook().toggle();
    ASSERT_TRUE(QTest::qWaitFor([] { return QuickLookController::sharedWindow() != nullptr; }, 30000));
    PreviewWindow *preview = QuickLookController::sharedWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->path().endsWith("notes.txt"); }, 30000));
    EXPECT_EQ(preview->shown(), PreviewWindow::Shown::text);
    EXPECT_EQ(testing::permissions(preview->path().toStdString()), fs::perms(0444));

    QTest::keyClick(preview, Qt::Key_Down);
    // The key is sent to the preview, yet the selection in the archive window moves at once. The
    // file behind the preview has to be extracted first and is waited for.
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"setup.sh"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->path().endsWith("setup.sh"); }, 30000));
    QTest::keyClick(preview, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->path().endsWith("tool"); }, 30000));
    // Already on the last row: the step neither leaves the list nor wraps round to docs.
    QTest::keyClick(preview, Qt::Key_Down);
    EXPECT_EQ(model.selection(), ArchiveBrowserModel::Selection{"tool"});

    model.setSearchText("readme");
    model.setSelection({});
    // With nothing selected there is no row to step from, and the call says so by returning false.
    EXPECT_FALSE(window.quickLook().step(1));
    // The same call that opened the preview closes it, and it must do so without a selection.
    window.quickLook().toggle();
    ASSERT_TRUE(QTest::qWaitFor([] { return QuickLookController::sharedWindow() == nullptr; }, 30000));
}

TEST_F(DocumentFixture, FastArrowKeysEndOnTheSelectedRowsPreview) {
    ArchiveWindow &window = openListed(scratch / "sample.zip");
    window.model().setSelection({"notes.txt"});
    window.quickLook().toggle();
    ASSERT_TRUE(QTest::qWaitFor([] { return QuickLookController::sharedWindow() != nullptr; }, 30000));
    PreviewWindow *preview = QuickLookController::sharedWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->path().endsWith("notes.txt"); }, 30000));
    // Down to setup.sh, down to tool, up to setup.sh, with no wait in between. Extractions started
    // for the earlier rows can finish in any order, and their results must not replace the row
    // selected last.
    for (const auto key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(preview, key);
    }
    EXPECT_EQ(window.model().selection(), ArchiveBrowserModel::Selection{"setup.sh"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preview->path().endsWith("setup.sh") && !window.model().isWorkingQuietly(); }, 30000));
    // A result that was overtaken could still arrive after the right one was shown; the pause
    // gives it time to appear before the path is checked again.
    QTest::qWait(300);
    EXPECT_TRUE(preview->path().endsWith("setup.sh")) << preview->path().toStdString();
}

TEST_F(DocumentFixture, RendersTheWindowAndThePreviewLightAndDark) {
    // A plain-text picture of two by two pixels, so no image file has to be carried along with the
    // tests.
    scratch.run("printf 'P3\\n2 2\\n255\\n255 0 0 0 255 0 0 0 255 255 255 0\\n' > in/dot.ppm");
    // A one-page document with a blue rectangle; the reader rebuilds the missing cross-reference table.
    scratch.write("in/page.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                 "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                 "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>endobj\n"
                                 "4 0 obj<</Length 26>>stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n"
                                 "trailer<</Root 1 0 R>>\n%%EOF\n");
    scratch.run("cd in && 7zz a ../pictures.zip dot.ppm page.pdf notes.txt docs");
    ArchiveWindow &window = openListed(scratch / "pictures.zip");
    window.model().setSelection({"notes.txt"});
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto previewing = window.quickLook().preview(row(window, "notes.txt"));
        co_await previewing;
        co_return true;
    });
    // The preview window is used again for each later entry, so this one pointer serves to the end
    // of the test.
    PreviewWindow *preview = QuickLookController::sharedWindow();
    ASSERT_NE(preview, nullptr);
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        // Window and preview are taken in the same pass, so both pictures belong to the same
        // appearance.
        const QString suffix = mode == AppearanceMode::light ? "light" : "dark";
        const QImage image = window.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, "archive-window-" + suffix);
        const QImage previewImage = preview->grab().toImage();
        EXPECT_FALSE(testing::isFlat(previewImage));
        testing::keepRendering(previewImage, "preview-text-" + suffix);
    }
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto previewing = window.quickLook().preview(row(window, "dot.ppm"));
        co_await previewing;
        co_return true;
    });
    // Awaiting the preview ends before the picture is drawn. Images and documents are rendered
    // separately, so the kind shown is checked and the window grabbed only once that is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->isRendering(); }, 30000));
    EXPECT_EQ(preview->shown(), PreviewWindow::Shown::image);
    testing::keepRendering(preview->grab().toImage(), "preview-image");
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto previewing = window.quickLook().preview(row(window, "page.pdf"));
        co_await previewing;
        co_return true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->isRendering(); }, 30000));
    EXPECT_EQ(preview->shown(), PreviewWindow::Shown::pdf);
    testing::keepRendering(preview->grab().toImage(), "preview-pdf");
    awaitTask<bool>([&]() -> QCoro::Task<bool> {
        auto previewing = window.quickLook().preview(row(window, "docs"));
        co_await previewing;
        co_return true;
    });
    // A folder has no contents to draw, so it falls to the general display, and there is no
    // rendering to wait for.
    EXPECT_EQ(preview->shown(), PreviewWindow::Shown::other);
    testing::keepRendering(preview->grab().toImage(), "preview-other");
}

} // namespace
} // namespace kestro
