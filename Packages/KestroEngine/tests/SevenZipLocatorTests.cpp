#include <gtest/gtest.h>

#include "KestroEngine/SevenZipLocator.h"
#include "KestroSupport/Log.h"
#include "SevenZipTestSupport.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

constexpr auto executable = fs::perms::owner_all;
constexpr std::string_view overrideMessage = "KESTRO_7ZZ_PATH does not point at an executable";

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
    layout.scratch.write("bundle/Contents/Helpers/7zz", "", executable);
    const auto custom = layout.scratch.write("custom-7zz", "", executable);
    const auto plain = layout.scratch.write("plain-file", "");

    struct Case {
        std::string value;
        fs::path expected;
        bool logged;
    };
    const std::vector<Case> cases{
        {custom.string(), custom, false},
        {plain.string(), layout.helper, true},
        {(layout.scratch.path() / "absent").string(), layout.helper, true},
        {"", layout.helper, false},
    };
    for (const auto &testCase : cases) {
        ScopedLogCapture capture;
        const auto result = SevenZipLocator::locate(layout.bundle, {{"KESTRO_7ZZ_PATH", testCase.value}}, {});
        EXPECT_EQ(result, SevenZipLocator::Result(testCase.expected)) << testCase.value;
        EXPECT_EQ(capture.sink().contains(overrideMessage), testCase.logged) << testCase.value;
    }
}

TEST(SevenZipLocatorTests, DevelopmentCheckoutIsTheLastResort) {
    Layout layout;
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository), missingAt(layout.helper));

    layout.scratch.write("repo/Vendor/7zz/7zz", "");
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository), missingAt(layout.helper));

    fs::permissions(layout.repository / "Vendor/7zz/7zz", executable);
    EXPECT_EQ(SevenZipLocator::locate(layout.bundle, {}, layout.repository),
              SevenZipLocator::Result(layout.repository / "Vendor/7zz/7zz"));

    const auto result = SevenZipLocator::locate(layout.bundle, {}, std::nullopt);
    EXPECT_TRUE(std::get<SevenZipLocator::HelperMissing>(std::get<SevenZipLocator::Failure>(result))
                    .expectedPath.ends_with("Contents/Helpers/7zz"));
}

} // namespace
} // namespace kestro
