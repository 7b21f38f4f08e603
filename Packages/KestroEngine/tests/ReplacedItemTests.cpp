#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExtractCommitFixture.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/RefusingMoves.h"
#include "PrivateTmpfs.h"
#include "VolumeFixtures.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const std::string uid = std::to_string(::getuid());

// One replace by the extraction's commit: where it happens, how the file system answers, and the user's answer to
// "delete it permanently?" when that is asked.
struct Scene {
    testing::ExtractCommitFixture fixture;
    std::unique_ptr<testing::PrivateTmpfs> otherFileSystem;
    std::unique_ptr<testing::PrivateTrash> trash;
    std::shared_ptr<FileSystem> fileSystem = std::make_shared<FileSystem>();
    std::vector<std::string> asked;

    // The destination on a second file system at "data", with the staging folder beside it.
    void onOtherFileSystem(const fs::path &destination) {
        otherFileSystem = std::make_unique<testing::PrivateTmpfs>(fixture.scratch / "data");
        fs::create_directories(fixture.scratch / "data/dl");
        fixture.destination = destination;
        fixture.staging = fixture.scratch / "data/.kestro-extract-TEST";
        fs::create_directory(fixture.staging);
    }
    fs::path homeTrash() const { return fixture.scratch / "home/Trash"; }
};

struct ReplaceCase {
    const char *label;
    std::function<void(Scene &)> arrange;
    // The answer to the question; the question must not come without one.
    std::optional<bool> deletePermanently;
    std::function<void(const Scene &)> check;
};

TEST(ReplacedItemTests, AReplacedItemReachesATrashOrIsDeletedOnlyAtTheUsersWord) {
    const ReplaceCase cases[] = {
        {"a folder through a link onto another file system goes to that file system's Trash",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             fs::create_directories(scene.fixture.scratch / "home");
             fs::create_directory_symlink(scene.fixture.scratch / "data/dl", scene.fixture.scratch / "home/Downloads");
             scene.onOtherFileSystem(scene.fixture.scratch / "home/Downloads");
             scene.fixture.existing("sub/keep.txt");
             scene.fixture.stage("sub/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             const fs::path top = scene.fixture.scratch / "data";
             EXPECT_EQ(readFile(scene.fixture.destination / "sub/e.txt"), "new");
             EXPECT_EQ(readFile(top / (".Trash-" + uid) / "files/sub/keep.txt"), "old");
             EXPECT_NE(readFile(top / (".Trash-" + uid) / "info/sub.trashinfo").find("\nPath=dl/sub\n"),
                       std::string::npos);
         }},
        {"a file system without a Trash of its own: the home Trash takes a copy",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.onOtherFileSystem(scene.fixture.scratch / "data/dl");
             // A file where the Trash folder would be made.
             scene.fixture.scratch.write(fs::path("data") / (".Trash-" + uid), "");
             scene.fixture.existing("report.pdf");
             scene.fixture.stage("report.pdf");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "new");
             EXPECT_EQ(readFile(scene.trash->files() / "report.pdf"), "old");
             EXPECT_NE(scene.trash->info("report.pdf")
                           .find("\nPath=" + (fs::canonical(scene.fixture.destination) / "report.pdf").string() + "\n"),
                       std::string::npos);
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
        {"an item in the Trash whose info file is gone: the next name",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.fixture.scratch.write(scene.trash->files() / "report.pdf", "orphan");
             scene.fixture.existing("report.pdf");
             scene.fixture.stage("report.pdf");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.trash->files() / "report.pdf"), "orphan");
             EXPECT_EQ(readFile(scene.trash->files() / "report.pdf.2"), "old");
             EXPECT_NE(scene.trash->info("report.pdf.2").find("/out/report.pdf\n"), std::string::npos);
         }},
        {"a name too long for its info file: shortened in the Trash, recorded whole",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.fixture.existing(std::string(246, 'n') + ".txt");
             scene.fixture.stage(std::string(246, 'n') + ".txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             const auto trashed = testing::sortedNamesIn(scene.trash->files());
             ASSERT_EQ(trashed.size(), 1U);
             EXPECT_TRUE(trashed.front().ends_with(".txt")) << trashed.front();
             EXPECT_EQ(readFile(scene.trash->files() / trashed.front()), "old");
             EXPECT_NE(scene.trash->info(trashed.front()).find(std::string(246, 'n') + ".txt\n"), std::string::npos);
         }},
        {"a file system refusing the no-replace rename and hard links",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.fileSystem = std::make_shared<testing::RefusingMoves>(std::errc::invalid_argument,
                                                                         std::errc::operation_not_permitted);
             scene.fixture.existing("report.pdf");
             scene.fixture.existing("sub/keep.txt");
             scene.fixture.stage("report.pdf");
             scene.fixture.stage("sub/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "new");
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination / "sub"), std::vector<std::string>{"e.txt"});
             EXPECT_EQ(readFile(scene.trash->files() / "report.pdf"), "old");
             EXPECT_EQ(readFile(scene.trash->files() / "sub/keep.txt"), "old");
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination),
                       (std::vector<std::string>{"report.pdf", "sub"}));
         }},
        {"no Trash can take it and the user keeps it",
         [](Scene &scene) {
             // The home Trash cannot be made, nor one on the item's own file system.
             scene.fixture.scratch.write("home", "");
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.onOtherFileSystem(scene.fixture.scratch / "data/dl");
             scene.fixture.scratch.write(fs::path("data") / (".Trash-" + uid), "");
             scene.fixture.existing("report.pdf");
             scene.fixture.stage("report.pdf");
         },
         false,
         [](const Scene &scene) {
             EXPECT_EQ(scene.asked, std::vector<std::string>{(scene.fixture.destination / "report.pdf").string()});
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "old");
             EXPECT_EQ(scene.fixture.result.skipped,
                       (std::vector<EntrySkip>{{"report.pdf", EntrySkip::Reason::conflictSkipped}}));
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
        {"no Trash at all and the user deletes it",
         [](Scene &scene) {
             scene.fixture.existing("report.pdf");
             scene.fixture.stage("report.pdf");
         },
         true,
         [](const Scene &scene) {
             EXPECT_EQ(scene.asked, std::vector<std::string>{(scene.fixture.destination / "report.pdf").string()});
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "new");
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        c.arrange(scene);
        ExtractHooks hooks;
        hooks.confirmPermanentDeletion = [&](const Url &item) {
            scene.asked.push_back(item.path());
            EXPECT_TRUE(c.deletePermanently.has_value()) << "asked about " << item.path();
            return c.deletePermanently.value_or(false);
        };

        scene.fixture.commit(ConflictPolicy::overwrite, hooks, *scene.fileSystem);

        c.check(scene);
    }
}

} // namespace
} // namespace kestro
