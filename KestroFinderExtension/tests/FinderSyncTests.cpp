/*
 * Drives a FinderSync with a fake host, a fake launcher and a main queue run by hand, on scratch
 * folders. The tests follow a click: a selection goes into menu(), which answers with items that
 * carry their own action and URLs, and performAction() turns one item into a stored request and a
 * launch. The configuration comes from the container folder, so a test writes it before start(),
 * or replaces it later and runs the posted work. The rest check which folders are watched, and
 * that items outside them get no menu.
 */
#include "KestroFinderExtension/FinderSync.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "ExtensionFakes.h"
#include "KestroCore/FinderScope.h"
#include "KestroCore/MenuComposer.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using kestro::testing::FakeHost;
using kestro::testing::FakeLauncher;
using kestro::testing::ManualMainQueue;
using kestro::testing::ScratchFolder;

// The kind for which a menu is offered; the other kinds tried below (1, 2, 3 and 7) yield none.
constexpr int itemsMenu = 0;

class FinderSyncTest : public ::testing::Test {
protected:
    // The clock captures the fixture and reads `uptime` at each call, so the extension must not
    // outlive the test. Tests hold it in a local, which is destroyed before the fixture.
    std::unique_ptr<FinderSync> start(std::optional<std::string> buildVersion = std::nullopt) {
        return std::make_unique<FinderSync>(
            host, FinderSyncEnvironment{Url::fileUrl(container.path().string(), true), nullptr, mainQueue.poster(),
                                        launcher, std::move(buildVersion), [this] { return uptime; }});
    }
    // Writes a real file, unlike archives(), which only makes up URLs.
    Url file(const std::string &name) const {
        files.write(name, "x");
        return Url::fileUrl((files / name).string());
    }
    // Builds a0.zip, a1.zip and so on without creating them: a count of 3 ends at a2.zip, and 0
    // gives an empty selection. Menus are expected for these URLs all the same, so menu() must not
    // depend on the items existing.
    std::vector<Url> archives(std::size_t count) const {
        std::vector<Url> urls;
        for (std::size_t index = 0; index < count; ++index) {
            urls.push_back(Url::fileUrl((files / ("a" + std::to_string(index) + ".zip")).string()));
        }
        return urls;
    }
    void writeConfig(const std::string &contents) const { container.write("config/finder.json", contents); }
    // Reads through a queue of its own on the same container, so it shows what reached the disk
    // and not what the extension holds in memory.
    std::vector<ActionRequest> requests() const {
        return RequestQueue(Url::fileUrl(container.path().string(), true)).pending(now());
    }

    ScratchFolder container;
    ScratchFolder files;
    FakeHost host;
    ManualMainQueue mainQueue;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    // Stays at zero in these tests, so a menu built by an extension from start() appears to take
    // no time. The slow-menu test supplies its own clock.
    std::chrono::nanoseconds uptime{0};
};

TEST_F(FinderSyncTest, OffersItsMenuOnlyForOneToTwoHundredSelectedItems) {
    const auto extension = start();
    struct Case {
        const char *name;
        int menuKind;
        std::size_t count;
        bool offered;
    } const cases[] = {
        {"items", 0, 1, true},       {"container", 1, 1, false},    {"sidebar", 2, 1, false},
        {"toolbar", 3, 1, false},    {"unknown kind", 7, 1, false}, {"nothing selected", 0, 0, false},
        {"200 items", 0, 200, true}, {"201 items", 0, 201, false},  {"thousands", 0, 5000, false},
    };
    // The limit is all or nothing: 200 items get a menu, while 201 get none rather than a menu for
    // the first 200.
    for (const auto &menuCase : cases) {
        SCOPED_TRACE(menuCase.name);
        EXPECT_EQ(extension->menu(menuCase.menuKind, archives(menuCase.count)).has_value(), menuCase.offered);
    }
}

TEST_F(FinderSyncTest, ShowsTheComposedMenuTaggedFromOne) {
    writeConfig(R"({"hiddenActions": ["file.split"]})");
    const auto extension = start();
    const Url archive = file("a.zip");
    const Url folder = Url::fileUrl(files.path().string(), true);
    struct Case {
        const char *name;
        std::vector<Url> selection;
        // How the selection should be read. The flag beside each URL marks a folder, and in these
        // cases a single folder is enough to turn the kind from archives to files.
        FinderContext context;
    } const cases[] = {
        {"one archive", {archive}, {FinderContext::Kind::archives, {{archive, false}}}},
        {"archive and folder", {archive, folder}, {FinderContext::Kind::files, {{archive, false}, {folder, true}}}},
        {"one folder", {folder}, {FinderContext::Kind::files, {{folder, true}}}},
        // The host's trailing slash decides, not the disk: the file manager waits while the menu is built.
        {"archive the host calls a folder",
         {Url::fileUrl(archive.path(), true)},
         {FinderContext::Kind::files, {{Url::fileUrl(archive.path(), true), true}}}},
    };
    for (const auto &menuCase : cases) {
        SCOPED_TRACE(menuCase.name);
        const auto menu = extension->menu(itemsMenu, menuCase.selection);
        ASSERT_TRUE(menu);
        // Composed from the configuration the extension itself holds. This checks that menu()
        // hands on the right context and keeps the order of the result, not which items a menu
        // ought to contain.
        const auto expected = MenuComposer::compose(menuCase.context, extension->cache().snapshot().config);
        ASSERT_EQ(menu->size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            // Tags follow the position, counted from one: index 0 gets tag 1 and index 4 gets tag
            // 5.
            EXPECT_EQ((*menu)[index], (HostMenuItem{expected[index].title, expected[index].action, expected[index].urls,
                                                    static_cast<int>(index) + 1}));
        }
        // The dispatch test below relies on this when it takes back() of a menu as the settings
        // item.
        EXPECT_EQ(menu->back().action, FinderAction::openSettings);
    }
}

TEST_F(FinderSyncTest, DispatchesWhatTheClickedItemShowedWhateverMenusWereBuiltSince) {
    const auto extension = start();
    const Url archive = file("a.zip");
    const Url document = file("notes.txt");
    const auto first = extension->menu(itemsMenu, {archive});
    const auto second = extension->menu(itemsMenu, {document});
    ASSERT_TRUE(first && second);
    // If both menus began with the same action, a click wrongly looked up in the newest menu could
    // pass unnoticed.
    ASSERT_NE(first->front().action, second->front().action);

    ScopedLogCapture log;
    // Clicks an item of the older menu after the newer one was built, so the item itself has to
    // supply the action and the URLs.
    const auto firstClick = extension->performAction(first->front());
    ASSERT_TRUE(firstClick);
    ASSERT_TRUE(extension->performAction(second->back()));

    const RequestQueue queue(Url::fileUrl(container.path().string(), true));
    // The id returned by performAction() picks this request out of the two now stored.
    const auto clicked = queue.load(*firstClick, now());
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->action, first->front().action);
    EXPECT_EQ(clicked->urls, std::vector<Url>{archive});
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(launcher->opened.size(), 2u);
    // The settings item was offered for a selected document, yet its request carries no URLs.
    EXPECT_TRUE(log.sink().contains("Dispatch app.openSettings for 0 item(s)"));
    EXPECT_TRUE(log.sink().contains("Dispatch " + std::string(rawValue(first->front().action)) + " for 1 item(s)"));
}

TEST_F(FinderSyncTest, CarriesAwkwardNamesIntoTheRequestUnchanged) {
    const auto extension = start();
    // The name holds a literal %20. Its percent sign has to be encoded in the URL, or decoding
    // would turn the three characters into a space.
    const Url archive = file("line\nfeed \"quoted\" %20.zip");
    const auto menu = extension->menu(itemsMenu, {archive});
    ASSERT_TRUE(menu);
    const auto extract = std::ranges::find(*menu, FinderAction::extractHere, &HostMenuItem::action);
    ASSERT_NE(extract, menu->end());
    ASSERT_TRUE(extension->performAction(*extract));
    const auto written = requests();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].urls, std::vector<Url>{archive});
    // Equal URLs alone would not show a name mangled before the click, so the decoded path is
    // compared with the name on disk.
    EXPECT_EQ(written[0].urls[0].path(), (files / "line\nfeed \"quoted\" %20.zip").string());
}

TEST_F(FinderSyncTest, OffersNothingForItemsOutsideTheWatchedFolders) {
    const auto extension = start();
    EXPECT_FALSE(extension->menu(itemsMenu, {*Url::parse("sftp://host/a.zip")}));
    // One item out of reach withholds the menu for the whole selection, even with a local archive
    // beside it.
    EXPECT_FALSE(extension->menu(itemsMenu, {file("a.zip"), *Url::parse("https://host/b.zip")}));
}

TEST_F(FinderSyncTest, WarnsAboutSlowMenusOnly) {
    const std::vector<Url> selection = archives(3);
    // 45.9 ms must be reported as 45, so the fraction is cut off and not rounded. 30 ms must pass
    // without a warning.
    for (const auto &[elapsed, warning] : {std::pair{45'900'000ns, true}, std::pair{30'000'000ns, false}}) {
        ScopedLogCapture log;
        // The clock is read once on entry and once at the end.
        int reads = 0;
        // Built by hand because the clock of start() stands still. The first read gives 0 and
        // later ones `elapsed`, so their difference is `elapsed`. An extra read during
        // construction would use up the 0, and the measured time would come out as 0.
        auto timed = std::make_unique<FinderSync>(
            host,
            FinderSyncEnvironment{Url::fileUrl(container.path().string(), true), nullptr, mainQueue.poster(), launcher,
                                  std::nullopt, [&reads, elapsed] { return reads++ == 0 ? 0ns : elapsed; }});
        ASSERT_TRUE(timed->menu(itemsMenu, selection));
        EXPECT_EQ(log.sink().contains("menu(for:) took 45 ms for 3 item(s)"), warning);
        // Looks for the message without its number, so that a warning with some other duration
        // also fails the 30 ms case.
        EXPECT_EQ(log.sink().contains("menu(for:) took"), warning);
    }
}

TEST_F(FinderSyncTest, WatchesTheRootAndTheMountedVolumesWhenTheConfigurationSaysSo) {
    // Four volumes, of which three end up watched: the smb share is not a file URL.
    host.volumes = {Url::fileUrl("/", true), Url::fileUrl("/media/u/stick", true),
                    Url::fileUrl("/media/u/disk/../disk2", true), *Url::parse("smb://server/share/")};
    ScopedLogCapture log;
    // No configuration has been written, so this also shows that external volumes are watched by
    // default.
    const auto extension = start();
    ASSERT_TRUE(host.watched);
    EXPECT_EQ(*host.watched, FinderScope::directories(host.volumes, true));
    EXPECT_EQ(host.watched->size(), 3u);
    EXPECT_TRUE(log.sink().contains("Watching 3 location(s)"));
    EXPECT_TRUE(log.sink().contains("Finder extension started (build ?)"));

    // The same set again assigns nothing.
    extension->volumesChanged();
    // The count is still that of the start: an unchanged set must not be handed to the host again.
    EXPECT_EQ(host.assignments, 1);

    // Switched off in the program: the reload brings the watched set back to the root alone.
    container.write("config/finder.json.tmp", R"({"watchesExternalVolumes": false})");
    // The rename puts the finished file in place in one step, so a reload cannot read a
    // half-written configuration.
    std::filesystem::rename(container / "config/finder.json.tmp", container / "config/finder.json");
    // Runs posted work until the reload has shrunk the set. The loop also ends once runPosted()
    // returns false, and then the check below fails.
    while (host.watched->size() != 1 && mainQueue.runPosted()) {
    }
    EXPECT_EQ(*host.watched, std::set<Url>{FinderScope::root()});

    // Mounting another volume while volumes are off changes nothing.
    const int assignments = host.assignments;
    host.volumes.push_back(Url::fileUrl("/media/u/new", true));
    extension->volumesChanged();
    EXPECT_EQ(host.assignments, assignments);
}

TEST_F(FinderSyncTest, OffersTheMenuOnMountedVolumesOnlyWhenExternalDrivesAreOn) {
    // "/" holds every mount point, yet a mounted volume is not part of the startup volume.
    host.volumes = {Url::fileUrl("/", true), Url::fileUrl("/media/u/stick", true), Url::fileUrl("/mnt/disk", true)};
    struct Case {
        const char *path;
        // Only the switched-off result needs a column, since with external drives on each of these
        // paths must get a menu.
        bool offeredWhenOff;
    } const cases[] = {
        {"/home/u/a.zip", true},         {"/media/u/stick/a.zip", false}, {"/media/u/stick/deep/folder/a.zip", false},
        {"/media/u/sticky/a.zip", true}, // a sibling that only shares the name's start
        {"/mnt/disk/a.zip", false},
    };
    for (const bool externalDrives : {false, true}) {
        writeConfig(externalDrives ? R"({"watchesExternalVolumes": true})" : R"({"watchesExternalVolumes": false})");
        // A new extension for each setting, started after the file is written, so no reload has to
        // be awaited.
        const auto extension = start();
        for (const auto &menuCase : cases) {
            SCOPED_TRACE(std::string(menuCase.path) + (externalDrives ? " (on)" : " (off)"));
            // For /media/u/stick/a.zip this expects no menu when off (false || false) and a menu
            // when on (true || false).
            EXPECT_EQ(extension->menu(itemsMenu, {Url::fileUrl(menuCase.path)}).has_value(),
                      externalDrives || menuCase.offeredWhenOff);
        }
    }
}

} // namespace
} // namespace kestro
