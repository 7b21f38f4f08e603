/*
 * Checks how the app group's container is chosen and prepared, and where the standard file system
 * finds its data and temporary folders. The container tests work inside a scratch folder through a
 * TestFileSystem, whose locations and refusals are set before AppGroup is called. The location
 * tests change the environment of the whole process instead, and put it back afterwards.
 */
#include "KestroSupport/AppGroup.h"

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "TestFileSystem.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::TestFileSystem;

// A data folder and a private temporary folder inside a scratch folder.
struct Sandbox {
    // Only the paths are set here; a test that needs the data folder on disk creates it itself.
    Sandbox() {
        fileSystem.dataFolder = scratch / "data";
        fileSystem.temporaryFolder = scratch / "private-tmp";
    }

    fs::path groupContainer() const { return scratch / "data" / "K3MW7Q2TXA.com.tavmir.kestro"; }
    fs::path fallback() const { return scratch / "data" / "Kestro"; }

    ScratchFolder scratch;
    TestFileSystem fileSystem;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch folder
// and no refusals.
class AppGroupContainer : public ::testing::Test, protected Sandbox {};

TEST_F(AppGroupContainer, UsableGroupContainerIsCreatedPrivateWithItsConfigFolder) {
    const auto container = AppGroup::containerURL(fileSystem);

    EXPECT_EQ(container, Url::fileUrl(groupContainer().string(), true));
    EXPECT_EQ(testing::permissions(groupContainer()), fs::perms::owner_all);
    EXPECT_EQ(testing::permissions(groupContainer() / "config"), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(AppGroupContainer, ALinkToAFolderIsThatFolder) {
    // Dotfile setups keep the data folder elsewhere and link it in.
    fs::create_directories(scratch / "dotfiles" / "kestro");
    fs::create_directories(scratch / "data");
    fs::create_directory_symlink(scratch / "dotfiles" / "kestro", groupContainer());

    // The URL keeps the link's own path rather than the resolved target, while the config folder
    // is created through the link.
    EXPECT_EQ(AppGroup::containerURL(fileSystem), Url::fileUrl(groupContainer().string(), true));
    EXPECT_TRUE(fs::is_directory(scratch / "dotfiles" / "kestro" / "config"));
    EXPECT_FALSE(fs::exists(fallback()));
}

TEST(AppGroupFallback, IsUsedWithoutBeingCreated) {
    // Plain function pointers suffice because the lambdas capture nothing; what they need comes in
    // through the Sandbox.
    struct Case {
        const char *name;
        void (*arrange)(Sandbox &);
        fs::path (*expected)(const Sandbox &);
    };
    const Case cases[] = {
        {"a file stands at the container's path",
         [](Sandbox &test) {
             fs::create_directories(test.scratch / "data");
             testing::writeFile(test.groupContainer(), "");
         },
         [](const Sandbox &test) { return test.fallback(); }},
        {"the container cannot be created",
         [](Sandbox &test) { test.fileSystem.refusedFolders.insert(test.groupContainer()); },
         [](const Sandbox &test) { return test.fallback(); }},
        {"its config folder cannot be created",
         [](Sandbox &test) { test.fileSystem.refusedFolders.insert(test.groupContainer() / "config"); },
         [](const Sandbox &test) { return test.fallback(); }},
        {"its config folder is not writable",
         [](Sandbox &test) { test.fileSystem.readOnlyFolders.insert(test.groupContainer() / "config"); },
         [](const Sandbox &test) { return test.fallback(); }},
        {"there is no data folder",
         [](Sandbox &test) { test.fileSystem.dataFolder.reset(); },
         [](const Sandbox &test) { return test.scratch / "private-tmp" / "Kestro"; }},
    };
    for (const auto &testCase : cases) {
        // A new Sandbox for each case keeps one case's files and refusals out of the next.
        Sandbox test;
        testCase.arrange(test);
        // The expected path depends on this case's scratch folder, so it is computed here and not
        // stored in the table.
        const auto expected = testCase.expected(test);

        EXPECT_EQ(AppGroup::containerURL(test.fileSystem), Url::fileUrl(expected.string(), true)) << testCase.name;
        // The fallback is only named by the returned URL; creating it is left to a later step such
        // as prepareDirectories.
        EXPECT_FALSE(fs::exists(expected)) << testCase.name;
    }
}

TEST_F(AppGroupContainer, PrepareCreatesEveryFolderOfTheGivenContainerAndCanRepeat) {
    const auto container = Url::fileUrl((scratch / "given").string(), true);
    fileSystem.dataFolder.reset(); // a given container must not need one

    AppGroup::prepareDirectories(container, fileSystem);
    // The second call meets folders that already exist and must accept them without throwing.
    AppGroup::prepareDirectories(container, fileSystem);

    // Walking the enum's cases covers a newly added directory without a change here, provided that
    // allCases lists it.
    for (const auto directory : allCases<AppGroup::Directory>()) {
        const auto url = AppGroup::url(directory, container);
        EXPECT_EQ(url.path(), (scratch / "given" / rawValue(directory)).string());
        EXPECT_TRUE(url.hasDirectoryPath());
        EXPECT_EQ(testing::permissions(url.path()), fs::perms::owner_all) << url.path();
    }
}

TEST_F(AppGroupContainer, PrepareStopsAtTheFirstRefusedFolder) {
    const auto container = Url::fileUrl((scratch / "given").string(), true);
    // The refusal is placed after "config" in the creation order, so that one folder succeeds
    // before the failure.
    fileSystem.refusedFolders.insert(scratch / "given" / "requests");

    try {
        AppGroup::prepareDirectories(container, fileSystem);
        // FAIL() leaves the test at once, so the checks after the try block run only when the
        // exception was thrown.
        FAIL() << "expected the refusal to be reported";
    } catch (const fs::filesystem_error &error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
        EXPECT_EQ(error.path1(), scratch / "given" / "requests");
    }
    // Folders made before the refusal stay; nothing is rolled back. The loop below shows that the
    // refused folder and the later ones are absent.
    EXPECT_TRUE(fs::is_directory(scratch / "given" / "config"));
    for (const char *notAttempted : {"requests", "processed", "results", "logs"}) {
        EXPECT_FALSE(fs::exists(scratch / "given" / notAttempted)) << notAttempted;
    }
}

// The standard file system reads its locations from the environment.
class StandardLocations : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"XDG_DATA_HOME", "HOME", "TMPDIR"}) {
            // A variable that is set but empty is saved too, as getenv returns null only for an
            // unset one.
            if (const char *value = std::getenv(name)) {
                saved.emplace_back(name, value);
            }
        }
    }
    void TearDown() override {
        // All three are unset first, so a variable that was absent before the test is absent again
        // and does not keep the test's value.
        for (const char *name : {"XDG_DATA_HOME", "HOME", "TMPDIR"}) {
            unsetenv(name);
        }
        for (const auto &[name, value] : saved) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(StandardLocations, DataFolderPrefersAnAbsoluteXdgDataHome) {
    struct Case {
        const char *xdgDataHome;
        const char *expected;
    };
    const Case cases[] = {
        {"/srv/data", "/srv/data"},
        {"relative/data", "/home/ann/.local/share"}, // relative values are ignored
        {"", "/home/ann/.local/share"},
    };
    // HOME stays the same for all cases: with "/home/ann", an unusable XDG_DATA_HOME leads to
    // "/home/ann/.local/share".
    setenv("HOME", "/home/ann", 1);
    for (const auto &[xdgDataHome, expected] : cases) {
        setenv("XDG_DATA_HOME", xdgDataHome, 1);
        EXPECT_EQ(FileSystem::standard().userDataFolder(), fs::path(expected)) << xdgDataHome;
    }
}

TEST_F(StandardLocations, PrivateTemporaryFolderIsFreshPrivateAndKeptForTheProcess) {
    ScratchFolder scratch;
    // This has to come before the folder is requested, because the test expects it directly inside
    // TMPDIR.
    setenv("TMPDIR", scratch.path().c_str(), 1);

    const auto folder = FileSystem::standard().privateTemporaryFolder();

    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), scratch.path());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(folder->filename().string().rfind("kestro-", 0), 0u);
    EXPECT_EQ(testing::permissions(*folder), fs::perms::owner_all);
    // A second request must return the same path, not another fresh folder.
    EXPECT_EQ(FileSystem::standard().privateTemporaryFolder(), folder);
}

} // namespace
} // namespace kestro
