/*
 * Drives the settings pages through their widgets and checks what reaches the stores, the disk and
 * the recorded service calls. A SettingsEnvironment supplies stores, services and a context for
 * building pages; a click or signal changes a store, and the saved... helpers open a second store
 * over the same container to prove the change was written. Many switches and pickers share
 * table-driven tests, while behaviour peculiar to one page has its own. Pages are declared after
 * the environment they use, so they are destroyed before it.
 */
#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Features/Settings/CompressSettingsView.h"
#include "Features/Settings/ExtractSettingsView.h"
#include "Features/Settings/FinderExtensionSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SecretClipboard.h"
#include "Features/Settings/VaultSettingsView.h"
#include "SettingsTestSupport.h"
#include "Shared/DesignSystem/StatusChip.h"

namespace kestro {
namespace {

using testing::child;
using testing::SettingsEnvironment;

using PageFactory = std::function<QWidget *(SettingsEnvironment &)>;

// These factories give every page the same signature for the tables. The widget has no parent, so
// the caller must own it.
QWidget *general(SettingsEnvironment &e) {
    return new GeneralSettingsView(e.context());
}
QWidget *extract(SettingsEnvironment &e) {
    return new ExtractSettingsView(e.context());
}
QWidget *compress(SettingsEnvironment &e) {
    return new CompressSettingsView(e.context());
}
QWidget *finder(SettingsEnvironment &e) {
    return new FinderExtensionSettingsView(e.context());
}
QWidget *vault(SettingsEnvironment &e) {
    return new VaultSettingsView(e.context(), e.clipboard);
}

// What a fresh store reads from disk, so that a check proves the value was saved.
AppSettings savedSettings(SettingsEnvironment &e) {
    SettingsStore fresh(e.container, e.publisher);
    return fresh.settings();
}
IgnoreRules savedRules(SettingsEnvironment &e) {
    IgnoreRuleStore fresh(e.container, e.publisher);
    return fresh.rules();
}
FinderMenuConfig savedFinderConfig(SettingsEnvironment &e) {
    FinderConfigStore fresh(e.container, e.publisher);
    return fresh.config();
}

using SettingsFlag = bool AppSettings::*;
using PostFlag = bool PostActions::*;

// One checkbox: its widget name, the page holding it, how to read its value back from disk, and
// how to change that value behind the page's back.
struct SwitchCase {
    const char *name;
    PageFactory page;
    std::function<bool(SettingsEnvironment &)> saved;
    std::function<void(SettingsEnvironment &, bool)> setElsewhere;
};

// The member pointer picks the flag, so reading and writing are sure to concern the same field.
SwitchCase settingsSwitch(const char *name, PageFactory page, SettingsFlag flag) {
    return {
        name, page, [flag](SettingsEnvironment &e) { return savedSettings(e).*flag; },
        [flag](SettingsEnvironment &e, bool on) { editSettings(e.settings, [&](AppSettings &s) { s.*flag = on; }); }};
}

// Two member pointers are chained: the first picks the extract or compress actions, the second the
// flag inside them. The same widget name can thus stand for different settings on different pages.
SwitchCase postSwitch(const char *name, PageFactory page, PostActions AppSettings::*actions, PostFlag flag) {
    return {name, page, [=](SettingsEnvironment &e) { return savedSettings(e).*actions.*flag; },
            [=](SettingsEnvironment &e, bool on) {
                editSettings(e.settings, [&](AppSettings &s) { (s.*actions).*flag = on; });
            }};
}

// The store keeps the hidden actions while the box shows the visible ones, so both directions are
// inverted: checked means the action is absent from the list. The name is a bare pointer, so the
// raw value's text must outlive the static table.
SwitchCase advancedSwitch(FinderAction action) {
    return {rawValue(action).data(), finder,
            [action](SettingsEnvironment &e) {
                return std::ranges::count(savedFinderConfig(e).hiddenActions, std::string(rawValue(action))) == 0;
            },
            [action](SettingsEnvironment &e, bool on) { e.finderConfig.setHidden(action, !on); }};
}

// Two names on the compress page, excludeHidden and rules.macOSHidden, share one flag on purpose:
// either box must read and write it.
const std::vector<SwitchCase> &switchCases() {
    static const std::vector<SwitchCase> cases{
        settingsSwitch("settings.extract.flatten", extract, &AppSettings::flattenSingleRoot),
        postSwitch("settings.after.openDestination", extract, &AppSettings::extractAfter,
                   &PostActions::openDestination),
        postSwitch("settings.after.playSound", extract, &AppSettings::extractAfter, &PostActions::playSound),
        postSwitch("settings.after.notify", extract, &AppSettings::extractAfter, &PostActions::notify),
        postSwitch("settings.after.trashArchive", extract, &AppSettings::extractAfter, &PostActions::trashSource),
        settingsSwitch("settings.compress.excludeHidden", compress, &AppSettings::excludeMacOSMetadata),
        settingsSwitch("settings.compress.rules.macOSHidden", compress, &AppSettings::excludeMacOSMetadata),
        settingsSwitch("settings.compress.forWindows", compress, &AppSettings::createForWindows),
        settingsSwitch("settings.compress.verify", compress, &AppSettings::verifyAfterCompress),
        postSwitch("settings.after.openDestination", compress, &AppSettings::compressAfter,
                   &PostActions::openDestination),
        postSwitch("settings.after.notify", compress, &AppSettings::compressAfter, &PostActions::notify),
        postSwitch("settings.after.trashSources", compress, &AppSettings::compressAfter, &PostActions::trashSource),
        {"settings.compress.rules.developer", compress,
         [](SettingsEnvironment &e) { return savedRules(e).developerFiles; },
         [](SettingsEnvironment &e, bool on) {
             // This replaces the whole rule set, custom patterns included, which costs nothing
             // here because the environment is fresh for each case.
             e.ignoreRules.setRules({IgnoreRules::currentSchemaVersion, on, {}});
         }},
        settingsSwitch("settings.vault.autoTry", vault, &AppSettings::vaultAutoTry),
        {"settings.finder.externalVolumes.toggle", finder,
         [](SettingsEnvironment &e) { return savedFinderConfig(e).watchesExternalVolumes; },
         [](SettingsEnvironment &e, bool on) { e.finderConfig.setWatchesExternalVolumes(on); }},
        advancedSwitch(FinderAction::encryptCompress),
        advancedSwitch(FinderAction::batchExtract),
        advancedSwitch(FinderAction::joinFiles),
    };
    return cases;
}

// Each case makes a round trip: the box shows the saved value, a click saves the opposite, and a
// change from outside moves the box back.
TEST(SettingsPageSwitches, ReadSaveAndFollowTheirStore) {
    for (const SwitchCase &item : switchCases()) {
        SCOPED_TRACE(item.name);
        SettingsEnvironment e;
        std::unique_ptr<QWidget> page(item.page(e));
        auto *box = child<QCheckBox>(page.get(), QString::fromLatin1(item.name));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled());
        // Taken from the store rather than written in the table, so the test holds for switches
        // that start on and for those that start off.
        const bool before = item.saved(e);
        EXPECT_EQ(box->isChecked(), before);

        box->click();
        EXPECT_EQ(item.saved(e), !before);
        EXPECT_EQ(box->isChecked(), !before);

        // Goes straight to the store, without the page, so the box can follow only by listening to
        // it.
        item.setElsewhere(e, before);
        EXPECT_EQ(box->isChecked(), before);
    }
}

// One option of a combo box: the index to choose and a check that the matching value was stored.
struct PickerCase {
    const char *name;
    PageFactory page;
    int index;
    std::function<bool(const AppSettings &)> stored;
};

TEST(SettingsPagePickers, StoreTheChosenOptionAndFollowTheStore) {
    const std::vector<PickerCase> cases{
        {"settings.general.doubleClick", general, 2,
         [](const AppSettings &s) { return s.doubleClickAction == DoubleClickAction::ask; }},
        {"settings.general.doubleClick", general, 1,
         [](const AppSettings &s) { return s.doubleClickAction == DoubleClickAction::extractToNamedFolder; }},
        {"settings.general.appearance", general, 2,
         [](const AppSettings &s) { return s.appearance == AppearanceMode::dark; }},
        {"settings.extract.conflict", extract, 3,
         [](const AppSettings &s) { return s.conflictPolicy == ConflictPolicy::rename; }},
        {"settings.extract.destination", extract, 1,
         [](const AppSettings &s) { return s.extractDestination == ExtractDestination::here(); }},
        {"settings.compress.level", compress, 3,
         [](const AppSettings &s) { return s.compressLevel == CompressionLevel::ultra; }},
    };
    for (const PickerCase &item : cases) {
        SCOPED_TRACE(std::string(item.name) + " " + std::to_string(item.index));
        SettingsEnvironment e;
        std::unique_ptr<QWidget> page(item.page(e));
        auto *picker = child<QComboBox>(page.get(), QString::fromLatin1(item.name));
        ASSERT_NE(picker, nullptr);
        // Setting the index in code does not emit activated(), which Qt keeps for choices by the
        // user, so the test emits it by hand.
        picker->setCurrentIndex(item.index);
        Q_EMIT picker->activated(item.index);
        EXPECT_TRUE(item.stored(savedSettings(e)));

        // Back to the defaults from outside. The picker must leave the chosen index, so a case may
        // never name the option that is the default; for doubleClick that is index 0.
        editSettings(e.settings, [](AppSettings &s) { s = AppSettings(); });
        EXPECT_NE(picker->currentIndex(), item.index);
    }
}

// Two environments are used: the broken one lends its container with the damaged files, the other
// lends services and file access.
TEST(SettingsPages, ShowTheDefaultsWithACorruptConfiguration) {
    SettingsEnvironment broken;
    for (const char *name : {"settings.json", "ignore-rules.json", "finder.json", "vault.json"}) {
        broken.writeConfig(name, "{ not json");
    }
    SettingsEnvironment e;
    // Stores built over the damaged files fall back to their defaults; the pages build and show those.
    SettingsStore settings(broken.container, broken.publisher);
    // New stores are needed because the broken environment was built before its files were
    // damaged.
    IgnoreRuleStore rules(broken.container, broken.publisher);
    FinderConfigStore config(broken.container, broken.publisher);
    PasswordVaultStore vaultStore(broken.container, broken.publisher, broken.credentials);
    SettingsContext context{
        settings, vaultStore, rules, config, e.fileAccess, e.services, e.context().permissionsPage, e.featuredApps};
    SecretClipboard clipboard;
    // Declared after the stores and the clipboard, so the pages go first when the test ends.
    std::vector<std::unique_ptr<QWidget>> pages;
    pages.emplace_back(new GeneralSettingsView(context));
    pages.emplace_back(new ExtractSettingsView(context));
    pages.emplace_back(new CompressSettingsView(context));
    pages.emplace_back(new FinderExtensionSettingsView(context));
    pages.emplace_back(new VaultSettingsView(context, clipboard));
    EXPECT_EQ(child<QComboBox>(pages[0].get(), "settings.general.doubleClick")->currentIndex(), 0);
    EXPECT_TRUE(child<QCheckBox>(pages[1].get(), "settings.extract.flatten")->isChecked());
    EXPECT_EQ(child<QListWidget>(pages[1].get(), "settings.extract.encoding")->count(), 6);
    EXPECT_TRUE(child<QCheckBox>(pages[2].get(), "settings.compress.excludeHidden")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(pages[3].get(), "settings.finder.externalVolumes.toggle")->isChecked());
    // The pages are never shown, so isVisible() would be false throughout; isVisibleTo() tells
    // whether the widget would appear if its page did.
    EXPECT_TRUE(child<QWidget>(pages[4].get(), "settings.vault.empty")->isVisibleTo(pages[4].get()));
}

// The flags already set must survive a flip of another one, and the compress actions must not
// change along with the extract actions.
TEST(PostActionsSection, EachFlipWritesOneFlagAndKeepsTheRest) {
    SettingsEnvironment e;
    editSettings(e.settings, [](AppSettings &s) {
        s.extractAfter.quit = true;
        s.extractAfter.playSound = true;
    });
    std::unique_ptr<QWidget> page(extract(e));
    int saves = 0;
    // Connected after the preparing edit, so only the click is counted.
    QObject::connect(&e.settings, &SettingsStore::settingsChanged, [&] { ++saves; });
    child<QCheckBox>(page.get(), "settings.after.notify")->click();
    EXPECT_EQ(saves, 1);
    const PostActions after = e.settings.settings().extractAfter;
    EXPECT_TRUE(after.notify);
    EXPECT_TRUE(after.playSound);
    EXPECT_TRUE(after.quit);
    EXPECT_FALSE(after.openDestination);
    EXPECT_EQ(e.settings.settings().compressAfter, PostActions());
}

// The package manager updates the program: the switches show the stored values, disabled, with the reason; a change
// of the stored values reaches the update service only when it is a real change.
TEST(GeneralSettings, UpdateSwitchesAreDisabledAndTheServiceHearsOnlyRealChanges) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(general(e));
    auto *checks = child<QCheckBox>(page.get(), "settings.general.automaticUpdates");
    auto *install = child<QCheckBox>(page.get(), "settings.general.automaticInstall");
    for (QCheckBox *updateSwitch : {checks, install}) {
        EXPECT_FALSE(updateSwitch->isEnabled());
        EXPECT_TRUE(updateSwitch->isChecked());
        EXPECT_EQ(updateSwitch->toolTip().toStdString(), L10n::string("settings.general.updates.footer"));
    }

    // Two edits, one of them to a setting that has nothing to do with updates. The service must
    // hear a single false for the checks and nothing about downloads.
    editSettings(e.settings, [](AppSettings &s) { s.automaticUpdateChecks = false; });
    editSettings(e.settings, [](AppSettings &s) { s.doubleClickAction = DoubleClickAction::ask; });
    EXPECT_FALSE(checks->isChecked());
    EXPECT_EQ(e.services.automaticChecks, std::vector<bool>{false});
    EXPECT_TRUE(e.services.automaticDownloads.empty());
}

TEST(GeneralSettings, QuitRunsTheOrderlyShutdownAndFoldersStayHidden) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(general(e));
    child<QPushButton>(page.get(), "settings.general.quit")->click();
    EXPECT_EQ(e.services.quits, 1);
    // With the environment's own file access the section for granted folders is not built at all;
    // the test with GrantedFoldersBroker covers the other case.
    EXPECT_EQ(page->findChild<QWidget *>("settings.general.folders.title"), nullptr);
}

// Index 0 is the named folder, 1 is here and 2 is custom. Custom needs a folder first, so choosing
// it opens a panel, which is replaced here by a lambda.
TEST(ExtractSettings, CustomFolderIsStoredOnlyWhenChosen) {
    SettingsEnvironment e;
    // What the panel will answer. The lambda reads it by reference at each call, so the test
    // changes the answer between steps; no value means the user cancelled.
    std::optional<Url> answer;
    int panels = 0;
    ExtractSettingsView page(e.context(), [&](QWidget *, std::function<void(std::optional<Url>)> done) {
        ++panels;
        done(answer);
    });
    auto *picker = child<QComboBox>(&page, "settings.extract.destination");
    auto *path = child<QLabel>(&page, "settings.extract.destination.customPath");
    // As with the pickers above, activated() has to be emitted by hand to pass for a user's
    // choice.
    const auto choose = [&](int index) {
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    };

    choose(2); // cancelled
    EXPECT_EQ(panels, 1);
    // After cancelling, the stored destination stays as it was and the picker returns to index 0
    // instead of resting on a custom folder that does not exist.
    EXPECT_EQ(e.settings.settings().extractDestination, ExtractDestination::namedFolder());
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_FALSE(path->isVisibleTo(&page));

    answer = Url::fileUrl("/srv/unpacked", true);
    choose(2);
    EXPECT_EQ(savedSettings(e).extractDestination, ExtractDestination::custom(*answer));
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_TRUE(path->isVisibleTo(&page));
    EXPECT_EQ(path->text().toStdString(), answer->path());

    answer = Url::fileUrl("/srv/other", true);
    // The change button asks for a folder again while custom stays chosen, and the new answer
    // replaces the old one.
    child<QPushButton>(&page, "settings.extract.destination.change")->click();
    EXPECT_EQ(e.settings.settings().extractDestination, ExtractDestination::custom(*answer));

    // Leaving custom needs no panel and hides the path.
    choose(1);
    EXPECT_EQ(e.settings.settings().extractDestination, ExtractDestination::here());
    EXPECT_FALSE(path->isVisibleTo(&page));
}

TEST(ExtractSettings, DraggingAnEncodingStoresTheNewOrder) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(extract(e));
    auto *list = child<QListWidget>(page.get(), "settings.extract.encoding");
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("GB18030 (简体中文)"));
    // A move in the model stands in for the drag: the last of six rows, 5, goes in front of row 0.
    // The other five must keep their order.
    ASSERT_TRUE(list->model()->moveRow({}, 5, {}, 0));
    // The store need not have changed when moveRow() returns, so the test lets events run until
    // cp866 is first.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return e.settings.settings().encodingOrder.front() == NameEncoding::cp866; }, 60000));
    EXPECT_EQ(savedSettings(e).encodingOrder,
              (std::vector{NameEncoding::cp866, NameEncoding::gb18030, NameEncoding::big5, NameEncoding::shiftJIS,
                           NameEncoding::eucKR, NameEncoding::windows1251}));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("CP866 (DOS Кириллица)"));
}

// Big5 starts in row 1. The first Alt+Up takes it to row 0 and the second has no room to move it;
// two Alt+Downs then take it through row 1 to row 2.
TEST(ExtractSettings, AltUpAndDownMoveTheCurrentEncoding) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(extract(e));
    page->show();
    page->activateWindow();
    // Keyboard focus takes effect only in an active window, so the page is really shown here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    auto *list = child<QListWidget>(page.get(), "settings.extract.encoding");
    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(savedSettings(e).encodingOrder.front(), NameEncoding::big5) << "the top stays the top";
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(savedSettings(e).encodingOrder,
              (std::vector{NameEncoding::gb18030, NameEncoding::shiftJIS, NameEncoding::big5, NameEncoding::eucKR,
                           NameEncoding::windows1251, NameEncoding::cp866}));
    // The selection travels with the moved entry; otherwise the second key press would move a
    // different encoding.
    EXPECT_EQ(list->currentRow(), 2);
}

TEST(CompressSettings, FormatAndWindowsSwitchGovernTheirControls) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(compress(e));
    auto *sevenZip = child<QPushButton>(page.get(), "7Z");
    EXPECT_TRUE(child<QPushButton>(page.get(), "ZIP")->isChecked());
    sevenZip->click();
    EXPECT_EQ(savedSettings(e).compressFormat, ArchiveFormat::sevenZip);
    // Changing the format leaves the level alone.
    EXPECT_EQ(savedSettings(e).compressLevel, CompressionLevel::normal);

    auto *rule = child<QCheckBox>(page.get(), "settings.compress.rules.macOSHidden");
    // Making archives for Windows locks the macOS rule but does not alter its value.
    child<QCheckBox>(page.get(), "settings.compress.forWindows")->click();
    EXPECT_FALSE(rule->isEnabled());
    EXPECT_TRUE(rule->isChecked());
    // The locked rule still mirrors the flag it shares with excludeHidden, so it is unchecked
    // though the user cannot click it.
    child<QCheckBox>(page.get(), "settings.compress.excludeHidden")->click();
    EXPECT_FALSE(rule->isChecked());

    EXPECT_EQ(child<QLabel>(page.get(), "settings.compress.rules.developer.patterns")->text(),
              QStringLiteral(".git/**, node_modules/**, *.log, *.tmp"));
}

// Lines are stored as they are typed, empty ones included, and cleaned only when patterns() is
// asked for them.
TEST(CompressSettings, PatternLinesAreAddedEditedAndRemovedInPlace) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(compress(e));
    auto *add = child<QPushButton>(page.get(), "compress.rules.add");
    add->click();
    add->click();
    // Two empty lines stay two: neither emptiness nor being equal makes a line disappear.
    EXPECT_EQ(savedRules(e).custom, (std::vector<std::string>{"", ""}));
    add->click();

    // Searched anew at each use, so the test does not depend on the line edits surviving a save.
    auto fields = [&] { return page->findChildren<QLineEdit *>(); };
    ASSERT_EQ(fields().size(), 3);
    QTest::keyClicks(fields()[0], "  build/**  ");
    QTest::keyClicks(fields()[1], "b");
    QTest::keyClicks(fields()[2], "c");
    EXPECT_EQ(savedRules(e).custom, (std::vector<std::string>{"  build/**  ", "b", "c"}));
    EXPECT_EQ(savedRules(e).patterns(), (std::vector<std::string>{"build/**", "b", "c"}));

    auto removes = page->findChildren<QToolButton *>();
    ASSERT_EQ(removes.size(), 3);
    removes[0]->click();
    EXPECT_EQ(savedRules(e).custom, (std::vector<std::string>{"b", "c"}));
    // Widgets given to deleteLater() remain children until that event is handled. No event loop is
    // running here, so the test delivers it itself before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto left = page->findChildren<QLineEdit *>();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0]->text(), QStringLiteral("b"));
    EXPECT_EQ(left[1]->text(), QStringLiteral("c"));
    EXPECT_FALSE(savedRules(e).developerFiles);
}

// The previews describe the full menu, so an action hidden beforehand still counts among the
// lines; only its checkbox shows that it is hidden.
TEST(FinderSettings, PreviewsListEveryActionWhateverIsHidden) {
    SettingsEnvironment e;
    e.finderConfig.setHidden(FinderAction::encryptCompress, true);
    std::unique_ptr<QWidget> page(finder(e));
    const auto lines = [&](const char *section) {
        // Direct children only, so that labels nested inside a line do not raise the count.
        return child<QWidget>(page.get(), section)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size();
    };
    EXPECT_EQ(lines("settings.finder.preview.archives"), 6);
    EXPECT_EQ(lines("settings.finder.preview.files"), 9);
    EXPECT_FALSE(child<QCheckBox>(page.get(), "file.encryptCompress")->isChecked());
    EXPECT_EQ(FinderExtensionSettingsView::previewText(FinderAction::compressZip).toStdString(),
              L10n::format("term.compressToZip", {L10n::string("settings.finder.preview.sampleName")}));

    // Counted just before the click, because earlier steps may have posted too.
    const std::size_t posts = e.postCount();
    child<QCheckBox>(page.get(), "file.encryptCompress")->click();
    // The box was unchecked, so the click shows the action again and empties the list of hidden
    // ones.
    EXPECT_TRUE(savedFinderConfig(e).hiddenActions.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.postCount() > posts; }, 60000)) << "the extension is told to reload";

    child<QPushButton>(page.get(), "settings.finder.showOnboarding")->click();
    child<QPushButton>(page.get(), "settings.finder.openSystemSettings")->click();
    EXPECT_EQ(e.services.onboardingOpenings, 1);
    EXPECT_EQ(e.services.managementOpenings, 1);
}

TEST(FinderSettings, StatusChipFollowsTheExtension) {
    SettingsEnvironment e;
    std::unique_ptr<QWidget> page(finder(e));
    // Building the page asks for the extension's status once.
    EXPECT_EQ(e.services.statusRefreshes, 1);
    auto *chip = child<StatusChip>(page.get(), "settings.finder.status");
    EXPECT_FALSE(chip->isOn());
    // The chip has to follow the service's change by itself; the page is neither rebuilt nor
    // refreshed.
    e.services.setExtensionEnabled(true);
    EXPECT_TRUE(chip->isOn());
}

} // namespace
} // namespace kestro

namespace kestro {
namespace {

// A broker that works through granted folders.
class GrantedFoldersBroker : public FileAccessBroker {
public:
    // Public, so that a test can fill the list and look at what the page left in it.
    std::vector<AuthorizedFolder> folders;

    // Being sandboxed is what sets this broker up as one with folders to grant and revoke.
    bool isSandboxed() const override { return true; }
    QCoro::Task<std::shared_ptr<FileAccessToken>> ensure(FileAccessNeed, Url, QWidget *) override {
        // An empty token: this broker never grants anything new. The co_return is also what makes
        // the function a coroutine, as its return type requires.
        co_return std::shared_ptr<FileAccessToken>();
    }
    std::vector<AuthorizedFolder> authorizedFolders() const override { return folders; }
    void revoke(const Uuid &id) override {
        // Folders are matched by id and not by path; an unknown id leaves the list as it is.
        std::erase_if(folders, [&](const AuthorizedFolder &folder) { return folder.id == id; });
    }
    void revokeAll() override { folders.clear(); }
};

// Removes one folder and then all of them through the page's buttons, checking after each step
// both the broker's list and the labels shown.
TEST(GeneralSettings, GrantedFoldersAreListedAndRevoked) {
    SettingsEnvironment e;
    GrantedFoldersBroker broker;
    broker.folders = {{Uuid::random(), "/home/ada/Documents", {}, now()}, {Uuid::random(), "/srv/share", {}, now()}};
    SettingsContext context{
        e.settings,    e.vault, e.ignoreRules, e.finderConfig, broker, e.services, e.context().permissionsPage,
        e.featuredApps};
    GeneralSettingsView page(context);
    auto *section = child<QWidget>(&page, "settings.general.folders.title");
    ASSERT_NE(section, nullptr);
    const auto texts = [&] {
        // Labels of removed rows wait for their deferred deletion; without this they would still
        // be found and counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList shown;
        for (const QLabel *label : section->findChildren<QLabel *>()) {
            shown << label->text();
        }
        return shown;
    };
    EXPECT_TRUE(texts().contains(QStringLiteral("/home/ada/Documents")));
    EXPECT_TRUE(texts().contains(QStringLiteral("/srv/share")));

    const QString removeText = QString::fromStdString(L10n::string("settings.general.folders.remove"));
    // The buttons are told apart by their translated text. The loop must stop after the first
    // click: one folder is to go, and the click may rebuild the rows that the remaining pointers
    // belong to.
    for (QPushButton *button : section->findChildren<QPushButton *>()) {
        if (button->text() == removeText) {
            button->click();
            break;
        }
    }
    EXPECT_EQ(broker.folders.size(), 1u);
    // Both paths contain a slash, so the labels with one count the folders still listed: one of
    // the two.
    EXPECT_EQ(texts().filter(QStringLiteral("/")).size(), 1);

    const QString removeAllText = QString::fromStdString(L10n::string("settings.general.folders.removeAll"));
    for (QPushButton *button : section->findChildren<QPushButton *>()) {
        if (button->text() == removeAllText) {
            button->click();
            break;
        }
    }
    EXPECT_TRUE(broker.folders.empty());
    // With no folders left the section stays and shows its text for the empty list.
    EXPECT_TRUE(texts().contains(QString::fromStdString(L10n::string("settings.general.folders.empty"))));
}

} // namespace
} // namespace kestro
