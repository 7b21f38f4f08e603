/*
 * Checks how copies of the extension module are listed, judged stale and repaired, using real
 * files in a temporary directory while running the file manager and removing files go through
 * recording lambdas. A test lays out the files, builds a PermissionCenter from environmentFor,
 * refreshes it so that the copies are listed, and then compares outcome, recorded calls and disk
 * after a repair. The environment keeps a reference to Calls, so Calls is declared before the
 * center and outlives it.
 */
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Features/Permissions/PermissionCenter.h"
#include "Features/Permissions/PermissionCommands.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

constexpr const char *moduleName = "libkestro-nautilus.so";

// The parent folders come first because an output stream creates a file but no directories.
void touch(const fs::path &path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "module";
}

// Two extension folders: the one the file manager loads from, and an older prefix's.
struct Folders {
    // Has to stay the first member: members are initialised in declaration order and the paths
    // below are built from it. Its destructor deletes the whole tree.
    QTemporaryDir root;
    fs::path loaded = fs::path(root.path().toStdString()) / "extensions-4";
    fs::path other = fs::path(root.path().toStdString()) / "local" / "extensions-4";
    fs::path own = loaded / moduleName;
};

// What the environment's lambdas were asked to do, in order. They append under the mutex; the
// tests read the vectors without it, but only after waitFor has returned.
struct Calls {
    std::mutex mutex;
    std::vector<std::vector<std::string>> runs;
    std::vector<fs::path> removals;
};

// With `installed` false our own module is reported as absent whatever is on disk. With a
// `refusal`, each removal fails with that text and the file stays.
PermissionCenter::Environment environmentFor(const Folders &folders, Calls &calls, bool installed = true,
                                             std::optional<std::string> refusal = std::nullopt) {
    PermissionCenter::Environment environment;
    environment.extensionFolders = {folders.loaded, folders.other};
    environment.moduleFileName = moduleName;
    // The path is captured by value, but existence is tested at each call, so a module deleted
    // after the setup is noticed at the next lookup.
    environment.ownExtension = [own = folders.own, installed] {
        return installed && fs::exists(own) ? own.string() : std::string();
    };
    environment.fileManager = "/usr/bin/nautilus";
    environment.run = [&calls](const fs::path &executable, const std::vector<std::string> &arguments) {
        std::lock_guard lock(calls.mutex);
        // Executable and arguments are joined into one line, so a test can compare the complete
        // command, such as {"/usr/bin/nautilus", "-q"}.
        auto line = arguments;
        line.insert(line.begin(), executable.string());
        calls.runs.push_back(line);
        return std::optional<ProcessRunner::Output>(ProcessRunner::Output{});
    };
    environment.remove = [&calls, refusal](const fs::path &path) -> std::optional<std::string> {
        std::lock_guard lock(calls.mutex);
        // Recorded before the refusal is considered, so the list holds attempts and not only
        // successful removals.
        calls.removals.push_back(path);
        if (refusal) {
            return *refusal;
        }
        fs::remove(path);
        return std::nullopt;
    };
    environment.notificationSettings = [] { return NotificationStatus::authorized; };
    return environment;
}

TEST(PermissionCommands, ListsCopiesInFolderOrderAndJudgesThemAfterResolvingLinks) {
    Folders folders;
    touch(folders.own);
    touch(folders.other / moduleName);
    touch(folders.loaded / "libother.so");

    // Four candidates give two rows: libother.so is passed over for its name, and the missing
    // folder adds nothing instead of failing the listing.
    const auto listed =
        PermissionCommands::listRegistrations({folders.loaded, folders.other, folders.loaded / "missing"}, moduleName);
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0], (ExtensionRegistration{ExtensionRegistration::State::enabled, folders.own.string()}));
    EXPECT_EQ(listed[1].state, ExtensionRegistration::State::disabled);

    const auto stale = PermissionCommands::staleRegistrations(listed, folders.own.string());
    ASSERT_EQ(stale.size(), 1U);
    EXPECT_EQ(stale[0].path, (folders.other / moduleName).string());

    // A link to our own module, or a path with "." and "..", is our module.
    const auto link = folders.other / "link.so";
    // The link has another name, lies in the other folder and is marked disabled, so comparing the
    // raw path strings would call it stale.
    fs::create_symlink(folders.own, link);
    const auto dotted = (folders.loaded / ".." / "extensions-4" / "." / moduleName).string();
    EXPECT_TRUE(PermissionCommands::staleRegistrations({{ExtensionRegistration::State::disabled, link.string()},
                                                        {ExtensionRegistration::State::enabled, dotted}},
                                                       folders.own.string())
                    .empty());
}

TEST(PermissionCenter, RefreshListsCopiesAndReadsTheNotificationStatus) {
    Folders folders;
    Calls calls;
    PermissionCenter center(environmentFor(folders, calls));
    EXPECT_FALSE(center.needsExtensionRepair()) << "nothing listed yet";
    EXPECT_FALSE(center.notificationStatus().has_value());

    QCoro::waitFor(center.refresh());
    // An empty list is a finding and calls for repair; before the first refresh there was no list
    // at all, and that did not.
    ASSERT_TRUE(center.registrations().has_value());
    EXPECT_TRUE(center.registrations()->empty());
    EXPECT_TRUE(center.needsExtensionRepair()) << "no copy at all";
    EXPECT_EQ(center.notificationStatus(), NotificationStatus::authorized);

    touch(folders.own);
    QCoro::waitFor(center.refresh());
    EXPECT_FALSE(center.needsExtensionRepair());

    touch(folders.other / moduleName);
    QCoro::waitFor(center.refresh());
    EXPECT_TRUE(center.needsExtensionRepair()) << "a stale copy";
}

TEST(PermissionCenter, RepairRemovesStaleCopiesAndRestartsTheFileManager) {
    Folders folders;
    Calls calls;
    touch(folders.own);
    touch(folders.other / moduleName);
    PermissionCenter center(environmentFor(folders, calls));
    QCoro::waitFor(center.refresh());
    ScopedLogCapture log;

    // No refresh follows, so the last check on needsExtensionRepair holds only if the repair lists
    // the copies anew by itself.
    QCoro::waitFor(center.repairExtension(center.staleRegistrations()));
    EXPECT_EQ(calls.removals, std::vector<fs::path>{folders.other / moduleName});
    EXPECT_EQ(calls.runs, (std::vector<std::vector<std::string>>{{"/usr/bin/nautilus", "-q"}}));
    EXPECT_EQ(center.repairOutcome(), PermissionCenter::Outcome::succeeded);
    EXPECT_FALSE(center.isRepairing());
    EXPECT_FALSE(center.needsExtensionRepair());
    EXPECT_TRUE(log.sink().contains("Finder extension registration repair: ok"));
}

TEST(PermissionCenter, RepairThatLeavesAStaleCopyFailsWithTheReason) {
    Folders folders;
    Calls calls;
    touch(folders.own);
    touch(folders.other / moduleName);
    // The module is present and the repair can start; only the removal is refused.
    PermissionCenter center(environmentFor(folders, calls, true, std::string("Permission denied")));
    QCoro::waitFor(center.refresh());
    ScopedLogCapture log;

    QCoro::waitFor(center.repairExtension(center.staleRegistrations()));
    EXPECT_EQ(center.repairOutcome(), PermissionCenter::Outcome::failed);
    EXPECT_NE(center.repairFailureReason().find("Permission denied"), std::string::npos);
    EXPECT_TRUE(calls.runs.empty()) << "nothing changed, so the file manager keeps its windows";
    EXPECT_TRUE(log.sink().contains("Finder extension registration repair: failed"));
}

// The module is looked up at the repair itself: one removed since the page was listed is not repaired towards.
TEST(PermissionCenter, RepairAfterOurModuleWentFailsAndRemovesNothing) {
    Folders folders;
    Calls calls;
    touch(folders.own);
    touch(folders.other / moduleName);
    PermissionCenter center(environmentFor(folders, calls));
    QCoro::waitFor(center.refresh());
    ASSERT_TRUE(center.isRepairAvailable());
    // Deleted behind the center's back: its last refresh still saw the module, so the repair
    // begins from a state that no longer holds.
    fs::remove(folders.own);

    QCoro::waitFor(center.repairExtension(center.staleRegistrations()));
    EXPECT_EQ(center.repairOutcome(), PermissionCenter::Outcome::failed);
    EXPECT_FALSE(center.isRepairAvailable());
    EXPECT_TRUE(calls.removals.empty());
    EXPECT_TRUE(calls.runs.empty());
    EXPECT_TRUE(fs::exists(folders.other / moduleName));
}

TEST(PermissionCenter, WithoutOurOwnModuleRepairIsUnavailableAndRemovesNothing) {
    Folders folders;
    Calls calls;
    touch(folders.other / moduleName);
    // The only copy lies in the other folder. Removing it with no module of ours to take over
    // would leave the file manager without any.
    PermissionCenter center(environmentFor(folders, calls, false));
    QCoro::waitFor(center.refresh());

    EXPECT_FALSE(center.isRepairAvailable());
    QCoro::waitFor(center.repairExtension(center.staleRegistrations()));
    EXPECT_TRUE(calls.removals.empty());
    EXPECT_TRUE(calls.runs.empty());
    EXPECT_EQ(center.repairOutcome(), PermissionCenter::Outcome::failed);
    EXPECT_TRUE(fs::exists(folders.other / moduleName));
}

} // namespace
} // namespace kestro
