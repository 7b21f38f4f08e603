/*
 * Commits extractions over existing items and checks where each old item ends up: in a Trash on
 * its own file system, in the home Trash as a copy, beside its replacement, or deleted after a
 * yes. Each row of the large table arranges a fresh scene, runs one commit and then inspects the
 * files, the recorded questions and the result. Arranging has a fixed order: file systems are
 * mounted and paths redirected first, and old and new items are written afterwards. The last test
 * follows the progress of one copy and cancels it.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExtractCommitFixture.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/SystemMounts.h"
#include "KestroTesting/PrivateTmpfs.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/RefusingMoves.h"
#include "VolumeFixtures.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Names the user's own Trash folder at the top of a file system, ".Trash-" followed by this
// number.
const std::string uid = std::to_string(::getuid());

// One replace by the extraction's commit: where it happens, how the file system answers, and the user's answer to
// "delete it permanently?" when that is asked.
struct Scene {
    // Members are destroyed in reverse order, so the Trash and the mounted file systems go before
    // the fixture whose scratch folder contains their mount points.
    testing::ExtractCommitFixture fixture;
    std::unique_ptr<testing::PrivateTmpfs> otherFileSystem;
    std::unique_ptr<testing::PrivateTmpfs> homeFileSystem;
    std::unique_ptr<testing::PrivateTrash> trash;
    std::shared_ptr<FileSystem> fileSystem = std::make_shared<FileSystem>();
    std::vector<std::string> asked;
    // The user the commit runs as, when not this process's: one for whom permissions hold, as they do not for root.
    std::optional<uid_t> user;

    // The destination on a second file system at "data", with the staging folder beside it.
    void onOtherFileSystem(const fs::path &destination) {
        // The mount comes first, so that the folders below are created on the new file system and
        // not hidden under it. Staging lies on the same file system as the destination, since a
        // rename cannot cross from one to another.
        otherFileSystem = std::make_unique<testing::PrivateTmpfs>(fixture.scratch / "data");
        fs::create_directories(fixture.scratch / "data/dl");
        fixture.destination = destination;
        fixture.staging = fixture.scratch / "data/.kestro-extract-TEST";
        fs::create_directory(fixture.staging);
    }
    // The destination on a second file system whose own Trash cannot be made, so that the home Trash takes copies.
    void withoutTopTrash() {
        // Mounting has to come first, or the blocking file would lie hidden beneath the mount. A
        // plain file under the Trash folder's name keeps a directory from being created there.
        onOtherFileSystem(fixture.scratch / "data/dl");
        fixture.scratch.write(fs::path("data") / (".Trash-" + uid), "");
    }
    fs::path homeTrash() const { return fixture.scratch / "home/Trash"; }
};

// The user every system has, who owns nothing of ours.
constexpr uid_t nobody = 65534;

// Runs `work` in a child process as `user`, with the scratch folder made theirs; whether it ended well.
bool ranAs(uid_t user, const fs::path &scratch, const std::function<void()> &work) {
    ::lchown(scratch.c_str(), user, user);
    // The iterator does not visit the scratch folder itself, hence the separate call before it.
    // lchown changes a symbolic link and not its target, so nothing outside the scratch folder
    // changes owner through a link.
    for (const auto &item : fs::recursive_directory_iterator(scratch)) {
        ::lchown(item.path().c_str(), user, user);
    }
    // The child works on a copy of this process's memory. What `work` changes on disk stays, but
    // what it stores in variables is lost to the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups are dropped before the user id, because a process that has given up root may no
        // longer change them. Setting the real, effective and saved ids together leaves no way
        // back to root. Leaving through _exit skips the destructors and exit handlers that belong
        // to the parent.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
            ::_exit(2);
        }
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal counts as failure, as does exit status 2 from a refused change of user.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Answers as the kernel does for a user other than root: a folder without write permission for its owner cannot
// move into another folder, as its ".." would change.
class OwnerPermissionMoves : public FileSystem {
public:
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        struct stat status {};
        // A folder with mode 0555 lacks the owner's write bit, so moving it from the destination
        // to the Trash is refused, while renaming it within its parent passes. Once the bit is
        // set, the move goes through to the real rename. lstat keeps a link to such a folder from
        // being taken for the folder itself.
        if (::lstat(from.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_IWUSR) == 0 &&
            from.parent_path() != to.parent_path()) {
            return std::make_error_code(std::errc::permission_denied);
        }
        return FileSystem::renameNoReplace(from, to);
    }
};

std::string attribute(const fs::path &path, const char *name) {
    char value[64] = {};
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    // The value comes without a terminating zero, so its length is taken from the call. A missing
    // attribute and one longer than 64 bytes both give an empty string.
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// An old set of three parts in the destination and a new one of two in staging.
void arrangeVolumeSets(Scene &scene) {
    // The third old part has no new counterpart. Left behind, it would look like a part of the new
    // set, so replacing file by file is not enough.
    for (const auto *part : {"v.7z.001", "v.7z.002", "v.7z.003"}) {
        scene.fixture.existing(part);
    }
    scene.fixture.stage("v.7z.001");
    scene.fixture.stage("v.7z.002");
}

void expectNewSet(const Scene &scene) {
    // The exact list of names also shows that v.7z.003 is gone and that no old part was kept
    // beside the new ones.
    EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), (std::vector<std::string>{"v.7z.001", "v.7z.002"}));
    EXPECT_EQ(readFile(scene.fixture.destination / "v.7z.001"), "new");
    EXPECT_EQ(readFile(scene.fixture.destination / "v.7z.002"), "new");
}

// One row of the table: `arrange` prepares the scene before the commit and `check` reads it
// afterwards.
struct ReplaceCase {
    const char *label;
    std::function<void(Scene &)> arrange;
    // The answer to the question; the question must not come without one.
    std::optional<bool> deletePermanently;
    std::function<void(const Scene &)> check;
};

TEST(ReplacedItemTests, AReplacedItemReachesATrashOrIsDeletedOnlyAtTheUsersWord) {
    // Shared by the row that can move the folder and the row that must copy it, as both have to
    // end alike: the old file inside, the mode still 0555 and nothing kept beside.
    const auto readOnlyFolderTrashedWhole = [](const Scene &scene) {
        EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"docs"});
        EXPECT_EQ(readFile(scene.fixture.destination / "docs/e.txt"), "new");
        EXPECT_EQ(readFile(scene.trash->files() / "docs/keep.txt"), "old");
        EXPECT_EQ(testing::permissions(scene.trash->files() / "docs"), fs::perms(0555));
        EXPECT_TRUE(scene.fixture.result.keptBeside.empty());
    };
    const ReplaceCase cases[] = {
        {"a folder through a link onto another file system goes to that file system's Trash",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             fs::create_directories(scene.fixture.scratch / "home");
             // The link dangles when it is made, since data/dl appears only with the mount below.
             // Items written through the link therefore land on the second file system.
             fs::create_directory_symlink(scene.fixture.scratch / "data/dl", scene.fixture.scratch / "home/Downloads");
             scene.onOtherFileSystem(scene.fixture.scratch / "home/Downloads");
             scene.fixture.existing("sub/keep.txt");
             scene.fixture.stage("sub/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             // The Trash is chosen by where the folder really lies, not by the path through home.
             // The recorded path is relative to the top of that file system, so data/dl/sub
             // becomes dl/sub.
             const fs::path top = scene.fixture.scratch / "data";
             EXPECT_EQ(readFile(scene.fixture.destination / "sub/e.txt"), "new");
             EXPECT_EQ(readFile(top / (".Trash-" + uid) / "files/sub/keep.txt"), "old");
             EXPECT_NE(readFile(top / (".Trash-" + uid) / "info/sub.trashinfo").find("\nPath=dl/sub\n"),
                       std::string::npos);
         }},
        {"a tmpfs of the system's own: no Trash made at its top, the home Trash takes a copy",
         [](Scene &scene) {
             // With this predicate the tmpfs counts as the system's own. The row above leaves it
             // out and gets a Trash on the same kind of mount.
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash(), isSystemInternalMount);
             scene.onOtherFileSystem(scene.fixture.scratch / "data/dl");
             scene.fixture.existing("sub/keep.txt");
             scene.fixture.stage("sub/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.fixture.destination / "sub/e.txt"), "new");
             EXPECT_EQ(readFile(scene.trash->files() / "sub/keep.txt"), "old");
             EXPECT_FALSE(fs::exists(scene.fixture.scratch / "data" / (".Trash-" + uid)));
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
             // An item from another file system is recorded in the home Trash by its absolute
             // path, with links resolved.
             EXPECT_NE(scene.trash->info("report.pdf")
                           .find("\nPath=" + (fs::canonical(scene.fixture.destination) / "report.pdf").string() + "\n"),
                       std::string::npos);
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
        {"an item in the Trash whose info file is gone: the next name",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             // The name is free among the info files but taken among the trashed files. Looking at
             // the info files alone would pick report.pdf and run into the orphan.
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
             // The name has 246 + 4 = 250 bytes and fits the usual limit of 255. With the 10 bytes
             // of ".trashinfo" it would reach 260, so the name in the Trash has to lose at least 5
             // bytes, while the info file's content still holds all of it.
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
             // These are the errors Linux gives where a file system does not support the rename
             // flag or hard links. The commit must then move items another way, for files and for
             // folders.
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
             // The old folder is replaced whole and not merged: keep.txt leaves with it, and only
             // the new file remains.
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
             // A refusal is no error: the old file stays, and the new one is reported as skipped
             // by conflict.
             EXPECT_EQ(scene.fixture.result.skipped,
                       (std::vector<EntrySkip>{{"report.pdf", EntrySkip::Reason::conflictSkipped}}));
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
        {"a read-only folder goes to the Trash and keeps its permissions",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.fileSystem = std::make_shared<OwnerPermissionMoves>();
             scene.fixture.existing("docs/keep.txt");
             // The mode is narrowed only after keep.txt is inside, because a folder without write
             // permission takes no new entries from an ordinary user.
             fs::permissions(scene.fixture.destination / "docs", fs::perms(0555));
             scene.fixture.stage("docs/e.txt");
         },
         std::nullopt,
         readOnlyFolderTrashedWhole},
        {"a read-only folder on another file system: the home Trash takes a copy, its permissions set once filled",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.withoutTopTrash();
             scene.fixture.existing("docs/keep.txt");
             fs::permissions(scene.fixture.destination / "docs", fs::perms(0555));
             scene.fixture.stage("docs/e.txt");
         },
         std::nullopt,
         readOnlyFolderTrashedWhole},
        {"an info file refused in the file system's own Trash: the home Trash takes a copy",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             // Mounted by hand, as the scene's helper takes no size.
             scene.otherFileSystem =
                 std::make_unique<testing::PrivateTmpfs>(scene.fixture.scratch / "data", "size=256k");
             scene.fixture.destination = scene.fixture.scratch / "data/dl";
             scene.fixture.staging = scene.fixture.scratch / "data/.kestro-extract-TEST";
             fs::create_directories(scene.fixture.staging);
             // The Trash folders exist before the space runs out, so the first thing to fail is
             // the info file. The old and new items are also written before that.
             fs::create_directories(scene.fixture.scratch / "data" / (".Trash-" + uid) / "files");
             fs::create_directories(scene.fixture.scratch / "data" / (".Trash-" + uid) / "info");
             scene.fixture.existing("report.pdf");
             scene.fixture.stage("report.pdf");
             // The file system fills up: no info file can be written in its Trash.
             scene.fixture.scratch.write("data/filler", std::string(512 * 1024, 'x'));
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "new");
             EXPECT_EQ(readFile(scene.trash->files() / "report.pdf"), "old");
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"report.pdf"});
         }},
        {"a home-Trash copy larger than the room: kept beside under a name that says so, and reported",
         [](Scene &scene) {
             // The small file system is mounted before the Trash is built, so that the Trash lies
             // on it. The old item of 1 MiB is four times its size.
             scene.homeFileSystem =
                 std::make_unique<testing::PrivateTmpfs>(scene.fixture.scratch / "home", "size=256k");
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.withoutTopTrash();
             scene.fixture.existing("report.pdf", std::string(1024 * 1024, 'o'));
             scene.fixture.stage("report.pdf");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(readFile(scene.fixture.destination / "report.pdf"), "new");
             EXPECT_EQ(readFile(scene.fixture.destination / "report (old).pdf"), std::string(1024 * 1024, 'o'));
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination),
                       (std::vector<std::string>{"report (old).pdf", "report.pdf"}));
             EXPECT_EQ(scene.fixture.result.keptBeside, (std::vector<EntryRename>{{"report.pdf", "report (old).pdf"}}));
             // The new file is in place, yet the run does not count as a complete success, because
             // an old item was left where the user did not expect it.
             EXPECT_FALSE(scene.fixture.result.isCompleteSuccess());
             EXPECT_TRUE(testing::sortedNamesIn(scene.trash->files()).empty());
         }},
        {"a folder copied into the home Trash keeps its attributes and the names its files share",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.withoutTopTrash();
             scene.fixture.existing("docs/a.txt");
             const fs::path docs = scene.fixture.destination / "docs";
             // Both names lead to one file. Copying each name separately would give two files with
             // equal content, which the comparison of a.txt and b.txt in the check would expose.
             fs::create_hard_link(docs / "a.txt", docs / "b.txt");
             // The length 6 covers "camera" without its terminating zero. A failed ASSERT leaves
             // only this lambda, and the commit still runs.
             ASSERT_EQ(::setxattr((docs / "a.txt").c_str(), "user.origin", "camera", 6, 0), 0);
             scene.fixture.stage("docs/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             const fs::path trashed = scene.trash->files() / "docs";
             EXPECT_EQ(readFile(trashed / "b.txt"), "old");
             EXPECT_TRUE(fs::equivalent(trashed / "a.txt", trashed / "b.txt"));
             EXPECT_EQ(attribute(trashed / "a.txt", "user.origin"), "camera");
         }},
        {"a read-only file and folder copied into the home Trash by a user other than root keep their attributes",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.withoutTopTrash();
             scene.fixture.existing("docs/a.txt");
             const fs::path docs = scene.fixture.destination / "docs";
             // The attributes are set while both items are still writable, since setting a user
             // attribute needs write permission. A copy made by an ordinary user is bound to the
             // same order: attributes first, the final mode last.
             for (const auto &item : {docs / "a.txt", docs}) {
                 ASSERT_EQ(::setxattr(item.c_str(), "user.origin", "camera", 6, 0), 0);
             }
             fs::permissions(docs / "a.txt", fs::perms(0444));
             fs::permissions(docs, fs::perms(0555));
             scene.fixture.stage("docs/e.txt");
             scene.user = nobody;
             // The commit runs under another user id, so it looks for a different Trash folder
             // than the one already blocked, and that name has to be blocked too.
             scene.fixture.scratch.write(fs::path("data") / (".Trash-" + std::to_string(nobody)), "");
         },
         std::nullopt,
         [](const Scene &scene) {
             // The commit ran in a child process, so this check relies on the file system alone
             // and not on the fixture's result.
             const fs::path trashed = scene.trash->files() / "docs";
             EXPECT_EQ(readFile(trashed / "a.txt"), "old");
             for (const auto &item : {trashed / "a.txt", trashed}) {
                 EXPECT_EQ(attribute(item, "user.origin"), "camera") << item;
             }
             EXPECT_EQ(testing::permissions(trashed), fs::perms(0555));
             EXPECT_EQ(testing::permissions(trashed / "a.txt"), fs::perms(0444));
             EXPECT_EQ(readFile(scene.fixture.destination / "docs/e.txt"), "new");
         }},
        {"a home-Trash copy of many small files whose blocks pass the room: kept beside",
         [](Scene &scene) {
             // Room for the margin and 8 MiB more, which 2,500 files of one byte, a block each, overrun.
             scene.homeFileSystem = std::make_unique<testing::PrivateTmpfs>(
                 scene.fixture.scratch / "home", "size=" + std::to_string(DiskSpace::safetyMargin + (8 << 20)));
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             scene.withoutTopTrash();
             for (int file = 0; file < 2500; ++file) {
                 scene.fixture.existing("docs/" + std::to_string(file), "o");
             }
             scene.fixture.stage("docs/e.txt");
         },
         std::nullopt,
         [](const Scene &scene) {
             EXPECT_EQ(scene.fixture.result.keptBeside, (std::vector<EntryRename>{{"docs", "docs (old)"}}));
             EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination / "docs (old)").size(), 2500U);
             EXPECT_TRUE(testing::sortedNamesIn(scene.trash->files()).empty());
         }},
        {"a volume set goes whole to the Trash, its further part too",
         [](Scene &scene) {
             scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
             arrangeVolumeSets(scene);
         },
         std::nullopt,
         [](const Scene &scene) {
             expectNewSet(scene);
             EXPECT_EQ(testing::sortedNamesIn(scene.trash->files()),
                       (std::vector<std::string>{"v.7z.001", "v.7z.002", "v.7z.003"}));
         }},
        {"a volume set with no Trash at all: one question for the set", arrangeVolumeSets, true,
         [](const Scene &scene) {
             // The set is asked about once, under its first part, and that single yes also covers
             // the third part, which has no replacement.
             EXPECT_EQ(scene.asked, std::vector<std::string>{(scene.fixture.destination / "v.7z.001").string()});
             expectNewSet(scene);
         }},
        {"no Trash at all and the user deletes it",
         [](Scene &scene) {
             // The scene's Trash stays unset in this row, so the commit has to ask before it
             // replaces the file.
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
        // A new scene for each row keeps files, mounts and recorded questions from leaking into
        // the next.
        Scene scene;
        c.arrange(scene);
        ExtractHooks hooks;
        // A question in a row that expects none fails the test and is answered with no, so the old
        // item is not deleted on the strength of a missing answer.
        hooks.confirmPermanentDeletion = [&](const Url &item) {
            scene.asked.push_back(item.path());
            EXPECT_TRUE(c.deletePermanently.has_value()) << "asked about " << item.path();
            return c.deletePermanently.value_or(false);
        };

        const auto commit = [&] { scene.fixture.commit(ConflictPolicy::overwrite, hooks, *scene.fileSystem); };
        if (scene.user) {
            // In this branch the questions and the result stay in the child, and so do failed
            // expectations inside the hook. The parent learns only whether the child exited with
            // 0, so a row with a user must check files on disk.
            EXPECT_TRUE(ranAs(*scene.user, scene.fixture.scratch.path(), commit));
        } else {
            commit();
        }

        c.check(scene);
    }
}

// A large old item copied into the home Trash is shown as it goes, under its own name, and a cancel stops the copy:
// the old item then stays, kept beside its replacement and reported, and nothing of it is left in the Trash.
TEST(ReplacedItemTests, ACopyIntoTheHomeTrashIsReportedAndStopsOnCancel) {
    const std::int64_t size = 3 * 1024 * 1024;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to its end");
        Scene scene;
        scene.trash = std::make_unique<testing::PrivateTrash>(scene.homeTrash());
        scene.withoutTopTrash();
        scene.fixture.existing("docs/big.bin", std::string(size, 'o'));
        scene.fixture.stage("docs/e.txt");
        std::stop_source stop;
        // The commit gets no stop token as an argument; the copy finds it through the current
        // job's scope, which must stay open until the commit returns.
        const JobControl::Scope job({nullptr, stop.get_token()});
        std::vector<JobProgress> reports;
        ExtractHooks hooks;
        hooks.progress = [&](const JobProgress &progress) {
            reports.push_back(progress);
            // The stop is requested from within the first report, while the copy is under way.
            // Later requests change nothing.
            if (cancel) {
                stop.request_stop();
            }
        };

        scene.fixture.commit(ConflictPolicy::overwrite, hooks, *scene.fileSystem);

        // This holds for the cancelled run too: the cancel ends the copy into the Trash, not the
        // replacement.
        EXPECT_EQ(readFile(scene.fixture.destination / "docs/e.txt"), "new");
        ASSERT_FALSE(reports.empty());
        for (const auto &report : reports) {
            // Progress names the replaced item, the folder, and not the big.bin inside it. The
            // total covers the whole folder from the first report on.
            EXPECT_EQ(report.trashedItemName, "docs");
            EXPECT_EQ(report.totalBytes, size);
        }
        EXPECT_EQ(reports.front().completedBytes, 0);
        if (cancel) {
            EXPECT_EQ(readFile(scene.fixture.destination / "docs (old)/big.bin"), std::string(size, 'o'));
            EXPECT_EQ(scene.fixture.result.keptBeside, (std::vector<EntryRename>{{"docs", "docs (old)"}}));
            EXPECT_TRUE(testing::sortedNamesIn(scene.trash->files()).empty());
        } else {
            EXPECT_EQ(reports.back().completedBytes, size);
            // The first report gives 0 bytes and the last all 3 MiB, so a third one shows a step
            // in between.
            EXPECT_GT(reports.size(), 2U) << "reported as it goes, not only at its ends";
            EXPECT_EQ(readFile(scene.trash->files() / "docs/big.bin"), std::string(size, 'o'));
            EXPECT_EQ(testing::sortedNamesIn(scene.fixture.destination), std::vector<std::string>{"docs"});
        }
    }
}

} // namespace
} // namespace kestro
