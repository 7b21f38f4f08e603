/*
 * Checks the order in which the locator looks for the 7zz program: the KESTRO_7ZZ_PATH override,
 * then the helper inside the bundle, then a development checkout. Candidates are empty files in a
 * scratch folder, so presence and the execute permission are what tell them apart. A result holds
 * either the path found or a failure naming the place where the helper was expected.
 */
#include <gtest/gtest.h>

#include "KestroEngine/SevenZipLocator.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

constexpr auto executable = fs::perms::owner_all;
// Looked up as part of the captured log text, so it has to change together with the locator's
// message.
constexpr std::string_view overrideMessage = "KESTRO_7ZZ_PATH does not point at an executable";

// The mode is set explicitly after writing, so the process's umask can't decide it. By default the
// file isn't executable.
fs::path writeFile(const ScratchFolder &scratch, const std::string &relative,
                   fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
    scratch.write(relative, "");
    fs::permissions(scratch / relative, permissions);
    return scratch / relative;
}

// The order of the fields matters: each path is initialised from one declared above it. The paths
// are just names until a test writes to them.
struct Layout {
    ScratchFolder scratch;
    fs::path bundle = scratch.path() / "bundle";
    fs::path helper = bundle / "Contents/Helpers/7zz";
    fs::path repository = scratch.path() / "repo";
};

SevenZipLocator::Result missingAt(const fs::path &path) {
    return SevenZipLocator::Failure{SevenZipLocator::HelperMissing{path.string()}};
}

TEST(SevenZipLocatorTests, OverrideComesFirstAndABadOneIsLoggedAndSkipped) {
    Layout layout;
    // The helper is in place for all cases, so a rejected override has something to fall back to.
    writeFile(layout.scratch, "bundle/Contents/Helpers/7zz", executable);
    const auto custom = writeFile(layout.scratch, "custom-7zz", executable);
    const auto plain = writeFile(layout.scratch, "plain-file");

    struct Case {
        std::string value;
        fs::path expected;
        bool logged;
    };
    // A file without execute permission and a path that doesn't exist are both logged and passed
    // over. An empty value counts as no override, so it falls back silently.
    const std::vector<Case> cases{
        {custom.string(), custom, false},
        {plain.string(), layout.helper, true},
        {(layout.scratch.path() / "absent").string(), layout.helper, true},
        {"", layout.helper, false},
    };
    for (const auto &testCase : cases) {
        // One capture per case, so that a message logged for an earlier value can't satisfy a
        // later check.
        ScopedLogCapture capture;
        const auto result = SevenZipLocator::locate(layout.bundle, {{"KESTRO_7ZZ_PATH", testCase.value}}, {});
        EXPECT_EQ(result, SevenZipLocator::Result(testCase.expected)) << testCase.value;
        EXPECT_EQ(capture.sink().contains(overrideMessage), testCase.logged) << testCase.value;
    }
}

TEST(SevenZipLocatorTests, DevelopmentCheckoutIsTheLastResort) {
    Layout layout;
    // With nothing found, the failure names the bundle's helper, not the checkout.
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository), missingAt(layout.helper));

    // The file now exists but lacks execute permission, so the outcome must not change.
    writeFile(layout.scratch, "repo/Vendor/7zz/7zz");
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository), missingAt(layout.helper));

    fs::permissions(layout.repository / "Vendor/7zz/7zz", executable);
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository),
              SevenZipLocator::Result(layout.repository / "Vendor/7zz/7zz"));

    // The checkout's program is executable by now, but without a repository argument it isn't
    // considered. std::get throws if the result holds another alternative, which also fails the
    // test.
    const auto result = SevenZipLocator::locate(layout.bundle, {}, std::nullopt);
    EXPECT_TRUE(std::get<SevenZipLocator::HelperMissing>(std::get<SevenZipLocator::Failure>(result))
                    .expectedPath.ends_with("Contents/Helpers/7zz"));
}

} // namespace
} // namespace kestro
