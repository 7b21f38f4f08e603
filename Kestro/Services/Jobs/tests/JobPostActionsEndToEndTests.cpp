/*
 * Drives the job coordinator's extraction and creation flows to their end on real files, then
 * checks what is left on disk, in a Trash folder and in the feedback shown. The Trash tests
 * install live post-actions whose Trash lies inside the scratch folder, ask for the source to be
 * trashed on every job, and wait until the coordinator is idle before looking. The feedback test
 * keeps the harness's own post-actions instead, which record notifications and revealed files.
 * Each test, or each case of a table, builds a scratch folder and harness of its own, so nothing
 * carries over.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Trash.h"
#include "KestroTesting/PrivateTmpfs.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Jobs/LivePostActions.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::CoordinatorHarness;
using testing::ScratchFolder;

// A Trash of the test's own in place of the user's, which the program's post-actions move to while every other
// desktop service does nothing. Whether a file system is the system's own is read from the real mount table.
class PrivateTrash {
public:
    explicit PrivateTrash(const ScratchFolder &scratch) : folder_(scratch / "home/data/Trash") {}

    std::shared_ptr<PostActionRunning> runner() const {
        LivePostActions::Desktop desktop = LivePostActions::freedesktop(std::make_shared<Trash>(folder_));
        desktop.showItems = [](const std::vector<Url> &, std::function<void()>) {};
        desktop.openFolder = [](const Url &) { return true; };
        desktop.playCompletionSound = [] {};
        desktop.postNotification = [](const std::string &, const std::string &) {};
        return std::make_shared<LivePostActions>([] {}, std::move(desktop));
    }

    // The names of the items in the Trash.
    std::set<std::string> items() const {
        // A Trash that nothing has reached yet may have no "files" folder. The error code then
        // turns the iterator into an end iterator instead of throwing, so the result is an empty
        // set, which tests compare against directly.
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto &item : fs::directory_iterator(folder_ / "files", ignored)) {
            names.insert(item.path().filename().string());
        }
        return names;
    }

private:
    fs::path folder_;
};

// A harness whose post-actions move to the private Trash, asking nothing first.
struct TrashHarness {
    // The order of these members matters: trash is built from scratch, and destruction runs
    // backwards, so the harness goes before the folder its jobs worked in.
    ScratchFolder scratch;
    PrivateTrash trash{scratch};
    CoordinatorHarness harness;

    TrashHarness() {
        harness.coordinator.setPostActions(trash.runner());
        // Both prompts answer at once, so no flow waits for a person: the move to the Trash is
        // agreed to, and a result report is closed as done.
        harness.coordinator.trashConfirmation = [](std::vector<std::string>, TrashMoment,
                                                   JobCoordinator::Window) -> QCoro::Task<bool> { co_return true; };
        harness.coordinator.reportPresenter = [](std::string, JobResult, Url, ResultReportKind,
                                                 JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
            co_return ResultReportChoice::done;
        };
    }

    // An empty relative path names the scratch folder itself, which is how a test extracts right
    // beside its archive.
    Url url(const fs::path &relative, bool isDirectory = false) const {
        return Url::fileUrl((scratch / relative).string(), isDirectory);
    }

    // Lists the archive first, since the request takes a finished listing rather than a path. The
    // task then runs to its end before afterTheTrash starts waiting. Options and selection are
    // moved out of the captured parameters, so the lambda is good for a single call.
    std::optional<JobResult> extract(const std::string &archive, ExtractOptions options,
                                     EntrySelection selection = EntrySelection::all()) {
        const auto listing = std::make_shared<const ListResult>(ListOperation::run(
            ArchiveSource::forFile(url(archive)), std::nullopt, std::nullopt, {}, SevenZipDriver::shared()));
        return afterTheTrash(awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.extract(JobCoordinator::ExtractRequest{.listing = listing,
                                                                              .options = std::move(options),
                                                                              .selection = std::move(selection),
                                                                              .after = {.trashSource = true}});
        }));
    }

    std::optional<JobResult> create(const std::vector<Url> &inputs, CreateOptions options) {
        return afterTheTrash(awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.create(JobCoordinator::CreateRequest{
                .inputs = inputs, .options = std::move(options), .after = {.trashSource = true}});
        }));
    }

    // The move to the Trash ends after the flow that asked for it.
    std::optional<JobResult> afterTheTrash(std::optional<JobResult> result) {
        // Waits up to 30 seconds while events keep running. Checking the Trash earlier could see a
        // move half done. EXPECT is needed here because a fatal ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness.coordinator.isIdle(); }, 30000));
        return result;
    }
};

// Only the whole archive goes to the Trash once extracted; an entry of the archive's own name, answered Replace, is
// kept beside it instead, and the archive stays where it is.
TEST(TrashAfterExtraction, OnlyAWholeArchiveWhoseOutputsLieElsewhere) {
    TrashHarness t;
    t.scratch.write("src/a.txt", "alpha\n");
    t.scratch.write("src/b.txt", "beta\n");
    // Running 7zz inside src stores the entries without a folder prefix, so self.zip below holds
    // an entry called exactly self.zip.
    t.scratch.run("cd src && 7zz a ../two.zip a.txt b.txt");
    t.scratch.write("src/self.zip", "the entry, not the archive\n");
    t.scratch.run("cd src && 7zz a ../self.zip self.zip");

    // Index 0 picks one of the two entries, so trashing the archive would lose the other.
    const auto selected =
        t.extract("two.zip", ExtractOptions{.destination = ExtractDestination::custom(t.url("part", true))},
                  EntrySelection::indexes({0}));
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(fs::exists(t.scratch / "two.zip")) << "a selection leaves the rest of the archive inside it";

    // The destination is the folder the archive lies in, so the entry's output path is the path of
    // the archive being read. Overwrite would destroy the source; the entry is expected as "self
    // (1).zip".
    const auto overwritten =
        t.extract("self.zip", ExtractOptions{.destination = ExtractDestination::custom(t.url("", true)),
                                             .conflictPolicy = ConflictPolicy::overwrite});
    ASSERT_TRUE(overwritten.has_value());
    EXPECT_EQ(testing::readFile(t.scratch / "self (1).zip"), "the entry, not the archive\n");
    // A zip file starts with the bytes "PK" while the entry's text starts with "the", so this
    // tells which of the two now holds the name.
    EXPECT_TRUE(testing::readFile(t.scratch / "self.zip").starts_with("PK")) << "Replace never takes the archive";
    EXPECT_TRUE(t.trash.items().empty());

    // The same two.zip that survived the partial extraction now goes, so the selection was what
    // kept it before.
    ASSERT_TRUE(t.extract("two.zip", ExtractOptions{.destination = ExtractDestination::custom(t.url("all", true))}));
    EXPECT_EQ(t.trash.items(), std::set<std::string>{"two.zip"});
    EXPECT_FALSE(fs::exists(t.scratch / "two.zip"));
}

// An archive on a tmpfs of the system's own (as /tmp is) goes to the home Trash by copying: no Trash is made at
// that file system's top, where the file manager would never list it.
TEST(TrashAfterExtraction, AnArchiveOnTheSystemsOwnTmpfsGoesToTheHomeTrash) {
    TrashHarness t;
    // Must exist before 7zz writes tmp/a.zip, or the archive would land on the scratch folder's
    // own file system. Being declared after t, it is also destroyed first, while the folder it was
    // given still exists.
    const testing::PrivateTmpfs temporary(t.scratch / "tmp");
    t.scratch.write("src/a.txt", "alpha\n");
    t.scratch.run("cd src && 7zz a ../tmp/a.zip a.txt");

    ASSERT_TRUE(t.extract("tmp/a.zip", ExtractOptions{.destination = ExtractDestination::custom(t.url("out", true))}));

    EXPECT_EQ(testing::readFile(t.scratch / "out/a.txt"), "alpha\n");
    EXPECT_EQ(t.trash.items(), std::set<std::string>{"a.zip"});
    EXPECT_FALSE(fs::exists(t.scratch / "tmp/a.zip"));
    // The freedesktop layout names a per-user Trash at the top of a mount ".Trash-" plus the user
    // id.
    EXPECT_FALSE(fs::exists(t.scratch / ("tmp/.Trash-" + std::to_string(::getuid()))));
}

// An input folder that holds the new archive stays where it is; the other inputs go.
TEST(TrashAfterCompression, KeepsAnInputFolderThatHoldsTheArchive) {
    TrashHarness t;
    t.scratch.write("docs/a.txt", "alpha\n");
    t.scratch.write("notes.txt", "beta\n");

    // The archive becomes docs/out/both.zip, inside the input docs, so trashing docs would take
    // the new archive with it.
    const auto result = t.create({t.url("docs", true), t.url("notes.txt")},
                                 CreateOptions{.outputDirectory = t.url("docs/out", true), .fileName = "both"});

    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(fs::exists(t.scratch / "docs/out/both.zip"));
    EXPECT_EQ(t.trash.items(), std::set<std::string>{"notes.txt"});
}

// The sources are kept, and the user told so, exactly when the archive really left some of their items out.
TEST(TrashAfterCompression, FollowsWhatTheArchiveReallyLeftOut) {
    struct Case {
        const char *label;
        const char *extraFile;
        CreateOptions options;
        bool kept;
    };
    // The same option appears with and without a file it matches: "*.log" keeps the sources when
    // debug.log is there and lets them go when it is not. Setting an exclusion is therefore not
    // enough to keep them.
    const Case cases[] = {
        {"metadata rule, no metadata", nullptr, CreateOptions{.excludeMacOSMetadata = true}, false},
        {"metadata rule, metadata", ".DS_Store", CreateOptions{.excludeMacOSMetadata = true}, true},
        {"Windows names, metadata", ".DS_Store", CreateOptions{.forWindows = true}, true},
        {"pattern, matching file", "debug.log", CreateOptions{.excludePatterns = {"*.log"}}, true},
        {"pattern, nothing matching", nullptr, CreateOptions{.excludePatterns = {"*.log"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TrashHarness t;
        t.scratch.write("docs/a.txt", "alpha\n");
        if (c.extraFile != nullptr) {
            t.scratch.write(std::string("docs/") + c.extraFile, "left out\n");
        }
        CreateOptions options = c.options;
        // Lies outside docs, so the rule about an input holding the archive cannot be what keeps
        // the folder.
        options.outputDirectory = t.url("out", true);

        ASSERT_TRUE(t.create({t.url("docs", true)}, options).has_value());

        EXPECT_EQ(fs::exists(t.scratch / "docs"), c.kept);
        EXPECT_EQ(t.trash.items(), c.kept ? std::set<std::string>{} : std::set<std::string>{"docs"});
        // Compares two truth values, so a toast shown when the sources went fails just as a
        // missing one does when they stayed.
        EXPECT_EQ(t.harness.toastText().toStdString() == L10n::string("toast.trashKeptForExclusions"), c.kept);
    }
}

// What was really written is named and shown: a name settled at commit, the first part of a volume set.
TEST(CreationFeedback, NamesAndShowsTheFilesReallyWritten) {
    struct Case {
        const char *label;
        CreateOptions options;
        const char *written;
    };
    // The first case collides with the report.zip written below and must take the next name. The
    // second stores without compressing, so the data cannot shrink into a single volume.
    const Case cases[] = {
        {"kept beside an older one", CreateOptions{.format = ArchiveFormat::zip, .fileName = "report"},
         "report (1).zip"},
        {"volume set",
         CreateOptions{.format = ArchiveFormat::sevenZip,
                       .level = CompressionLevel::store,
                       .fileName = "x",
                       .volumeBytes = VolumeSize::minimumVolumeBytes},
         "x.7z.001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        std::string bytes;
        // Three times the smallest volume size, so the stored archive has to span several parts.
        // The bytes vary with the index, starting 0, 239, 222.
        for (int index = 0; index < 3 * VolumeSize::minimumVolumeBytes; ++index) {
            bytes.push_back(static_cast<char>((index * 7919 + index / 251) % 256));
        }
        scratch.write("in/data.bin", bytes);
        scratch.write("out/report.zip", "someone else's older archive");
        CoordinatorHarness harness;
        harness.coordinator.outputConflictPrompt = [](Url, JobCoordinator::Window) -> QCoro::Task<ConflictDecision> {
            co_return ConflictDecision::rename;
        };
        CreateOptions options = c.options;
        options.outputDirectory = Url::fileUrl((scratch / "out").string(), true);
        const auto result = awaitTask<std::optional<JobResult>>([&] {
            return harness.coordinator.create(
                JobCoordinator::CreateRequest{.inputs = {Url::fileUrl((scratch / "in/data.bin").string())},
                                              .options = options,
                                              .after = {.openDestination = true, .notify = true}});
        });
        ASSERT_TRUE(result.has_value());
        const auto written = Url::fileUrl((scratch / "out" / c.written).string());
        ASSERT_FALSE(result->outputURLs.empty());
        // The first output stands for the whole job: the toast, the notification and the button
        // are all checked against this one name.
        EXPECT_EQ(result->outputURLs.front(), written);

        EXPECT_EQ(harness.toastText().toStdString(),
                  L10n::format("toast.compressed %@ %@",
                               {std::string(c.written), ByteCountFormatter::fileStyle(result->bytesWritten)}));
        ASSERT_EQ(harness.actions->notifications.size(), 1U);
        EXPECT_EQ(harness.actions->notifications[0].second,
                  L10n::format("notification.compressed %@", {std::string(c.written)}));
        EXPECT_EQ(harness.actions->revealed, std::vector<std::vector<Url>>{result->outputURLs});
        EXPECT_EQ(testing::readFile(scratch / "out/report.zip"), "someone else's older archive");

        // Forgets the reveal made when the job ended, so the wait below can be satisfied only by
        // the button.
        harness.actions->revealed.clear();
        ASSERT_NE(harness.toast.toast(), nullptr);
        auto *showInFileManager = harness.toast.toast()->findChild<QPushButton *>();
        ASSERT_NE(showInFileManager, nullptr);
        showInFileManager->click();
        // The click may take effect only after further events have run, hence the wait rather than
        // an immediate check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.actions->revealed.empty(); }, 30000));
        EXPECT_EQ(harness.actions->revealed, std::vector<std::vector<Url>>{{written}});
    }
}

} // namespace
} // namespace kestro
