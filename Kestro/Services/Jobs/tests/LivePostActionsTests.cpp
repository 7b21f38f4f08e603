/*
 * Checks what LivePostActions asks of the desktop, without touching a real one. FakeDesktop hands
 * out a set of callbacks that record each request, and its flags make the file manager, the folder
 * opener or the trash refuse. Each test sets those flags, runs an action and compares the recorded
 * requests. The reveal tests follow the fallback chain from file manager to parent folder to
 * warning.
 */
#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Services/Jobs/LivePostActions.h"

namespace kestro {
namespace {

// A desktop that only records what it was asked.
struct FakeDesktop {
    bool fileManagerAnswers = true;
    bool folderOpens = true;
    bool hasOpener = true;
    std::vector<std::vector<Url>> shown;
    std::vector<Url> openedFolders;
    std::vector<std::string> warnings;
    int sounds = 0;
    std::vector<std::string> notifications;
    std::vector<Url> trashed;
    // Left empty, it equals no item, so everything can be trashed.
    std::optional<Url> refusedTrash;

    // The callbacks are matched to Desktop's members by position, so their order matters. They
    // capture this, so the fake must outlive the LivePostActions built from it.
    LivePostActions::Desktop desktop() {
        return {
            [this](const std::vector<Url> &items, std::function<void()> failed) {
                shown.push_back(items);
                if (!fileManagerAnswers) {
                    // Failure is reported during the call itself, so the fallback has already run
                    // when reveal returns and the tests need no waiting.
                    failed();
                }
            },
            [this](const Url &folder) {
                openedFolders.push_back(folder);
                return folderOpens;
            },
            [this] { return hasOpener; },
            [this](const std::string &message) { warnings.push_back(message); },
            [this] { ++sounds; },
            [this](const std::string &title, const std::string &body) { notifications.push_back(title + "|" + body); },
            [this](const Url &item) {
                if (item == refusedTrash) {
                    return std::make_error_code(std::errc::permission_denied);
                }
                trashed.push_back(item);
                return std::error_code();
            },
        };
    }
};

TEST(LivePostActions, RevealsThroughTheFileManagerAndOpensTheFolderWithoutOne) {
    const auto file = Url::fileUrl("/data/out/report.pdf");
    FakeDesktop withFileManager;
    LivePostActions({}, withFileManager.desktop()).reveal({file});
    EXPECT_EQ(withFileManager.shown, std::vector<std::vector<Url>>{{file}});
    EXPECT_TRUE(withFileManager.openedFolders.empty());

    FakeDesktop without;
    without.fileManagerAnswers = false;
    LivePostActions actions({}, without.desktop());
    actions.reveal({file});
    // An empty list still reaches the file manager, which makes the second entry in shown. It has
    // no parent folder to fall back to, so no folder is opened and no warning appears.
    actions.reveal({});
    // The fallback opens the folder that holds the file, as a directory URL: /data/out for
    // /data/out/report.pdf.
    EXPECT_EQ(without.openedFolders, std::vector<Url>{Url::fileUrl("/data/out", true)});
    EXPECT_EQ(without.shown.size(), 2U);
    EXPECT_TRUE(without.warnings.empty());
}

// Where neither the file manager nor the desktop's opener shows the folder, the user hears why, as when an entry
// cannot be opened.
TEST(LivePostActions, AFolderNothingShowsIsToldWithItsReason) {
    struct Case {
        bool hasOpener;
        const char *key;
    };
    // All ways of showing the folder fail in both cases; hasOpener alone decides which message the
    // user gets.
    for (const auto &[hasOpener, key] : {Case{false, "postActions.reveal.noOpener"}, Case{true, "postActions.reveal.noApp"}}) {
        SCOPED_TRACE(key);
        FakeDesktop fake;
        fake.fileManagerAnswers = false;
        fake.folderOpens = false;
        fake.hasOpener = hasOpener;
        LivePostActions({}, fake.desktop()).reveal({Url::fileUrl("/data/out/report.pdf")});
        EXPECT_EQ(fake.warnings, std::vector<std::string>{L10n::string(key)});
    }
}

TEST(LivePostActions, TrashStopsAtTheFirstFailureAndLeavesTheRest) {
    const std::vector<Url> items{Url::fileUrl("/a"), Url::fileUrl("/b"), Url::fileUrl("/c")};
    FakeDesktop fake;
    // /a goes to the trash, /b is refused with permission_denied and trash throws, so /c is not
    // trashed and the record holds /a alone.
    fake.refusedTrash = items[1];
    LivePostActions actions({}, fake.desktop());
    EXPECT_THROW(actions.trash(items), std::system_error);
    EXPECT_EQ(fake.trashed, std::vector<Url>{items[0]});
}

TEST(LivePostActions, QuitRunsTheShutdownAndTheOthersReachTheDesktop) {
    FakeDesktop fake;
    int shutdowns = 0;
    // Quitting goes through the callback given to the constructor, not through the desktop, hence
    // the separate counter.
    LivePostActions actions([&] { ++shutdowns; }, fake.desktop());
    actions.playSound();
    actions.notify("Kestro", "Done");
    actions.quit();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(fake.sounds, 1);
    EXPECT_EQ(fake.notifications, std::vector<std::string>{"Kestro|Done"});
}

} // namespace
} // namespace kestro
