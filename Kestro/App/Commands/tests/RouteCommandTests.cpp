/*
 * Sends deep links through the app's routing and checks which sheet or command they reach, with
 * which values, and what happens on disk. Links are built from a verb, paths and parameters,
 * parsed back, and handed to the harness's commands. In the first three tests hooks take the place
 * of the sheets, recording what they are given and answering at once; the last test works on the
 * real dialogs with key presses. Commands go on after route() returns, so the tests wait for an
 * effect first and then for commandsEnded().
 */
#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "CommandsHarness.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::CommandsHarness;

// A URL made by link() is parsed again here, so the values make the round trip through a URL
// before a command sees them.
void route(CommandsHarness &harness, const Url &url) {
    harness.commands.route(DeepLink::parse(url));
}

// The result is dereferenced unchecked, so the verb, paths and parameters must be ones that
// DeepLink::url can turn into a link.
Url link(std::string_view verb, const std::vector<Url> &paths, const std::map<std::string, std::string> &params) {
    return *DeepLink::url(verb, paths, params);
}

// A link comes from outside: every compress link opens the sheet filled in from the link (format, level, section),
// and a cancelled sheet makes nothing.
TEST(DeepLinkRouting, CompressLinksOpenTheSheetWithTheirValues) {
    struct Case {
        std::map<std::string, std::string> params;
        ArchiveFormat format;
        CompressionLevel level;
        std::optional<CompressSheetFocus> focus;
    };
    // The settings below say 7z and fast, so zip, ultra or store can only come from the handling
    // of the link. A link without a level keeps fast, and format "ask" keeps the settings' 7z, but
    // a link without any format gives zip. With both encrypt and volume=1000000 the focus goes to
    // the volumes, not to the encryption.
    const std::vector<Case> cases{
        {{{"format", "7z"}, {"level", "ultra"}}, ArchiveFormat::sevenZip, CompressionLevel::ultra, std::nullopt},
        {{{"format", "zip"}}, ArchiveFormat::zip, CompressionLevel::fast, std::nullopt},
        {{{"format", "zip"}, {"encrypt", "1"}},
         ArchiveFormat::zip,
         CompressionLevel::fast,
         CompressSheetFocus::encryption()},
        {{{"encrypt", "1"}, {"volume", "1000000"}},
         ArchiveFormat::zip,
         CompressionLevel::fast,
         CompressSheetFocus::volumes(1000000)},
        {{{"format", "ask"}, {"level", "store"}}, ArchiveFormat::sevenZip, CompressionLevel::store, std::nullopt},
    };
    for (const auto &testCase : cases) {
        CommandsHarness harness;
        harness.scratch.write("in/a.txt", "a");
        auto settings = harness.settings.settings();
        settings.compressFormat = ArchiveFormat::sevenZip;
        settings.compressLevel = CompressionLevel::fast;
        harness.settings.setSettings(settings);
        struct Shown {
            AppSettings defaults;
            std::optional<CompressSheetFocus> focus;
        };
        std::vector<Shown> sheets;
        // Notes the values proposed to the user and answers nothing, which the command takes as a
        // cancelled sheet.
        harness.commands.hooks.compressSheet = [&](std::vector<Url>, AppSettings defaults,
                                                   std::optional<CompressSheetFocus> focus,
                                                   AppCommands::Window) -> QCoro::Task<std::optional<CreateOptions>> {
            sheets.push_back({std::move(defaults), focus});
            co_return std::nullopt;
        };

        route(harness, link("compress", {harness.url("in/a.txt")}, testCase.params));

        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.empty(); }, 60000));
        EXPECT_EQ(sheets.front().defaults.compressFormat, testCase.format);
        EXPECT_EQ(sheets.front().defaults.compressLevel, testCase.level);
        EXPECT_EQ(sheets.front().focus, testCase.focus);
        // The hook writes to a local that is destroyed before the harness, so the command must be
        // over by the end of the round. Only then do the checks below prove that nothing was made.
        ASSERT_TRUE(harness.commandsEnded());
        EXPECT_TRUE(harness.records(TaskKind::create).empty());
        // The one entry is a.txt itself; an archive made beside it would raise the count to two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(harness.scratch / "in"), {}), 1);
    }
}

// An extract link, whatever its mode, opens the sheet on the link's destination; only the answer extracts, and
// the settings' post-actions (moving the archive to the Trash) never run on a cancelled sheet.
TEST(DeepLinkRouting, ExtractLinksOpenTheSheetAndActOnlyOnTheAnswer) {
    struct Case {
        std::string mode;
        ExtractDestination proposed;
    };
    // "here" and "folder" override the destination in the settings, while "ask" falls back to it,
    // which is why its URL is the same as the one set below.
    const std::vector<Case> cases{
        {"here", ExtractDestination::here()},
        {"folder", ExtractDestination::namedFolder()},
        {"ask", ExtractDestination::custom(*Url::parse("file:///from/the/settings/"))},
    };
    for (const auto &testCase : cases) {
        CommandsHarness harness;
        const auto archive = harness.zip("in", "alpha");
        auto settings = harness.settings.settings();
        settings.extractDestination = ExtractDestination::custom(*Url::parse("file:///from/the/settings/"));
        settings.extractAfter.trashSource = true;
        harness.settings.setSettings(settings);

        // No extractChoice has been set yet, so this first round ends as a cancelled sheet.
        route(harness, link("extract", {archive}, {{"mode", testCase.mode}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.extractSheetsAsked.empty(); }, 60000));
        ASSERT_TRUE(harness.commandsEnded());
        // Comparing with a list of one also proves that the sheet was asked for just once.
        EXPECT_EQ(harness.extractSheetDestinations, std::vector<ExtractDestination>{testCase.proposed});
        EXPECT_TRUE(harness.records(TaskKind::extract).empty()) << testCase.mode;
        EXPECT_TRUE(harness.exists("in/alpha.zip"));
        // These are the places where "here" and "folder" would have put the file had the link been
        // obeyed without an answer.
        EXPECT_FALSE(harness.exists("in/alpha.txt") || harness.exists("in/alpha"));

        // The answer names a folder that no case proposes, so finding out/alpha.txt shows that the
        // job follows the answer and not the link.
        harness.extractChoice = testing::choiceInto(harness.url("out", true));
        route(harness, link("extract", {archive}, {{"mode", testCase.mode}}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The cancelled round left no record, so a single one belongs to this round. It
                // can be listed while the job still runs, hence the check that it is no longer
                // active.
                const auto records = harness.records(TaskKind::extract);
                return records.size() == 1 && !records.front().state.isActive();
            },
            30000))
            << testCase.mode;
        EXPECT_TRUE(harness.exists("out/alpha.txt"));
        ASSERT_TRUE(harness.commandsEnded());
    }
}

TEST(DeepLinkRouting, EachVerbReachesItsCommand) {
    CommandsHarness harness;
    const auto archive = harness.zip("in", "alpha");
    std::vector<std::vector<Url>> opened;
    std::vector<Uuid> requests;
    std::vector<std::optional<std::int64_t>> splits;
    std::vector<Url> joins;
    harness.commands.hooks.openArchives = [&](std::vector<Url> urls) { opened.push_back(urls); };
    harness.commands.hooks.handleRequest = [&](Uuid id) { requests.push_back(id); };
    // The split and join hooks record what reaches them and answer nothing, so no file is split or
    // joined here.
    harness.commands.hooks.splitSheet = [&](Url, std::optional<std::int64_t> bytes,
                                            AppCommands::Window) -> QCoro::Task<std::optional<SplitPlan>> {
        splits.push_back(bytes);
        co_return std::nullopt;
    };
    harness.commands.hooks.joinSheet = [&](Url url, AppCommands::Window) -> QCoro::Task<std::optional<JoinPlan>> {
        joins.push_back(url);
        co_return std::nullopt;
    };
    const auto id = Uuid::random();

    route(harness, link("open", {archive}, {}));
    // This link carries an id instead of paths, so it is written out by hand rather than built by
    // link().
    route(harness, *Url::parse("kestro://request?id=" + id.text()));
    // Checked without a wait: both hooks are plain functions and have to be called before route()
    // returns.
    EXPECT_EQ(opened, std::vector<std::vector<Url>>{{archive}});
    EXPECT_EQ(requests, std::vector<Uuid>{id});

    // An extract needs an answer from its sheet; without this choice it would count as cancelled
    // and the wait below would run out.
    harness.extractChoice = ExtractSheetChoice{.destination = ExtractDestination::namedFolder(),
                                               .conflictPolicy = ConflictPolicy::rename,
                                               .flattenSingleRoot = true,
                                               .after = {}};
    route(harness, link("extract", {archive}, {{"mode", "folder"}}));
    route(harness, link("test", {archive}, {}));
    route(harness, link("split", {archive}, {{"volume", "70000"}}));
    route(harness, link("join", {archive}, {}));

    // Four commands were started without waiting in between, so one condition covers the jobs and
    // the join sheet. A job counts only once its record is inactive.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return harness.records(TaskKind::extract).size() == 1 &&
                   !harness.records(TaskKind::extract).front().state.isActive() &&
                   harness.records(TaskKind::test).size() == 1 &&
                   !harness.records(TaskKind::test).front().state.isActive() && !joins.empty();
        },
        30000));
    EXPECT_EQ(harness.extractSheetsAsked, (std::vector<std::pair<std::string, std::int64_t>>{{"alpha.zip", 1}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exists("in/alpha/alpha.txt"); }, 60000));
    // The parameter text "70000" reaches the sheet as the number 70000.
    EXPECT_EQ(splits, std::vector<std::optional<std::int64_t>>{70000});
    EXPECT_EQ(joins, std::vector<Url>{archive});
    ASSERT_TRUE(harness.commandsEnded());
}

// The sheet a link opened: the one window showing the items a request names.
QDialog *requestSheet() {
    // The top-level widgets also include hidden windows and ones without the list, so both are
    // ruled out. The null answer before the sheet appears lets a caller poll this function.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *sheet = qobject_cast<QDialog *>(window);
        if (sheet != nullptr && sheet->isVisible() &&
            sheet->findChild<QListWidget *>(QStringLiteral("requestedItems"))) {
            return sheet;
        }
    }
    return nullptr;
}

// A web page can slip a private folder in among ordinary items: the sheet names every item with its full folder and
// the folder it writes to, starts on Cancel, and a stray Return confirms nothing until the confirming button has the
// focus.
TEST(DeepLinkRouting, ALinksSheetNamesEveryItemWithItsFolderAndTakesReturnOnlyOnItsButton) {
    struct Case {
        std::string verb;
        std::vector<std::string> items;
        // The item whose row names the private folder, as it reads.
        std::string sshRow;
    };
    // A row reads as the item's name, a line break and its parent folder: home/.ssh gives ".ssh"
    // over {home}, and home/.ssh/keys.zip gives "keys.zip" over {home}/.ssh. The scratch folder is
    // known only at run time, so {home} is filled in later.
    const std::vector<Case> cases{
        {"compress", {"home/Downloads/a.txt", "home/.ssh", "home/Downloads/b.txt"}, ".ssh\n{home}"},
        {"extract", {"home/Downloads/x.zip", "home/.ssh/keys.zip"}, "keys.zip\n{home}/.ssh"},
    };
    for (const Case &testCase : cases) {
        CommandsHarness harness;
        // Without the hook the command opens its real dialog, whose widgets and focus are what
        // this test is about.
        harness.commands.hooks.extractSheet = nullptr;
        // Writing this file also creates home/.ssh, the folder that the compress case names.
        harness.scratch.write("home/.ssh/id_ed25519", "secret");
        std::vector<Url> items;
        for (const std::string &item : testCase.items) {
            const std::filesystem::path path(item);
            // The .ssh folder exists already and needs only a folder URL. An archive is made from
            // its parent and stem, so home/Downloads/x.zip is asked for as "home/Downloads" and
            // "x". Anything else becomes a small file.
            if (item.ends_with(".ssh")) {
                items.push_back(harness.url(item, true));
            } else if (item.ends_with(".zip")) {
                items.push_back(harness.zip(path.parent_path().string(), path.stem().string()));
            } else {
                harness.scratch.write(item, "x");
                items.push_back(harness.url(item));
            }
        }
        const QString home = QString::fromStdString((harness.scratch / "home").string());
        route(harness, link(testCase.verb, items, {}));
        ASSERT_TRUE(QTest::qWaitFor([] { return requestSheet() != nullptr; }, 60000)) << testCase.verb;
        QDialog *sheet = requestSheet();
        // QApplication::focusWidget() answers only for the active window, so the focus check below
        // depends on this activation.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

        auto *list = sheet->findChild<QListWidget *>(QStringLiteral("requestedItems"));
        ASSERT_EQ(list->count(), std::ssize(items)) << testCase.verb;
        QStringList rows;
        for (int row = 0; row < list->count(); ++row) {
            rows << list->item(row)->text();
        }
        const QString ssh = QString::fromStdString(testCase.sshRow).replace(QStringLiteral("{home}"), home);
        EXPECT_TRUE(rows.contains(ssh)) << rows.join(QLatin1Char('|')).toStdString();
        auto *folder = sheet->findChild<QLabel *>(QStringLiteral("requestFolder"));
        ASSERT_NE(folder, nullptr);
        // Compressing makes one archive, so its label names one folder, home/Downloads, even
        // though .ssh lies elsewhere. Extracting writes beside each archive and has no single
        // folder to name.
        EXPECT_EQ(folder->text(),
                  testCase.verb == "compress"
                      ? localized("compress.request.folder %@", {(home + QStringLiteral("/Downloads")).toStdString()})
                      : localized("extract.request.besideEach"));

        auto *buttons = sheet->findChild<QDialogButtonBox *>();
        QPushButton *confirm = nullptr;
        QPushButton *cancel = nullptr;
        // Told apart by role and not by text, so the translation does not matter; a button that
        // does not accept is taken as the cancelling one.
        for (QAbstractButton *button : buttons->buttons()) {
            auto *push = qobject_cast<QPushButton *>(button);
            (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole ? confirm : cancel) = push;
        }
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), cancel) << testCase.verb;
        // A dialog passes an unused Return on to its default button, so a default confirm button
        // could be pressed from another control.
        EXPECT_FALSE(confirm->isDefault());
        if (testCase.verb == "compress") {
            testing::expectRendered(*sheet, QStringLiteral("compress-sheet-link"));
        } else {
            testing::expectRendered(*sheet, QStringLiteral("extract-sheet-link"));
        }

        QWidget *elsewhere = sheet->findChild<QRadioButton *>();
        ASSERT_NE(elsewhere, nullptr);
        elsewhere->setFocus();
        QTest::keyClick(elsewhere, Qt::Key_Return);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // wrong confirmation time to close the sheet before the check.
        QTest::qWait(50);
        EXPECT_TRUE(sheet->isVisible()) << testCase.verb << ": a stray Return confirmed";

        // The sheet may be deleted once it is answered. QPointer then turns null, where the plain
        // pointer would dangle in the wait below.
        QPointer<QDialog> answered(sheet);
        confirm->setFocus();
        QTest::keyClick(confirm, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answered || !answered->isVisible(); }, 60000)) << testCase.verb;
        const TaskKind kind = testCase.verb == "compress" ? TaskKind::create : TaskKind::extract;
        // Compressing packs its three items in one job, while extracting runs one job per archive,
        // two here.
        const auto jobs = static_cast<std::size_t>(testCase.verb == "compress" ? 1 : 2);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto records = harness.records(kind);
                return records.size() == jobs &&
                       std::ranges::none_of(records, [](const TaskRecord &record) { return record.state.isActive(); });
            },
            30000))
            << testCase.verb;
        ASSERT_TRUE(harness.commandsEnded()) << testCase.verb;
    }
}

} // namespace
} // namespace kestro
