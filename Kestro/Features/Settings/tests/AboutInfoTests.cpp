/*
 * Checks the version strings and licence texts of the About page against their sources: the
 * libarchive header, the banner of the 7-Zip tool and a folder of licence files.
 * BundledLicense::available lists the licences whose files exist, and text then reads a file at
 * the moment it is called. One licence test fills a temporary folder step by step, so its order of
 * writes matters; the other reads the folder that the build made. The first test needs a 7-Zip
 * tool on the machine.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <archive.h>

#include <gtest/gtest.h>

#include "Features/Settings/AboutInfo.h"
#include "KestroCore/L10n.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

TEST(AboutInfo, VersionsComeFromTheLinkedLibraryAndTheToolFound) {
    // The macro is fixed when the test is compiled and the function is asked at run time, so a
    // header that does not match the library in use fails here.
    EXPECT_EQ(AboutInfo::libarchiveVersion(), ARCHIVE_VERSION_ONLY_STRING);
    const auto sevenZip = AboutInfo::sevenZipVersion();
    ASSERT_TRUE(sevenZip.has_value());
    EXPECT_FALSE(sevenZip->empty());
    // Digits and dots only: no part of the banner around the number may slip in.
    EXPECT_EQ(sevenZip->find_first_not_of("0123456789."), std::string::npos) << *sevenZip;
    EXPECT_FALSE(AboutInfo::shortVersion().empty());
    EXPECT_FALSE(AboutInfo::buildNumber().empty());
}

TEST(AboutInfo, BannerVersion) {
    // The leading newline, the "(z)" and the 7 of the name itself are all passed over. The name
    // without a number after it, as in the last case, gives nothing.
    EXPECT_EQ(AboutInfo::versionFromBanner("\n7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov"), "26.02");
    EXPECT_EQ(AboutInfo::versionFromBanner("7-Zip 23.01 (x64)"), "23.01");
    EXPECT_FALSE(AboutInfo::versionFromBanner("usage: something else").has_value());
    EXPECT_FALSE(AboutInfo::versionFromBanner("7-Zip (z) beta").has_value());
}

TEST(BundledLicense, ListsPresentFilesInTableOrderAndReadsOnlyUtf8) {
    QTemporaryDir root;
    const fs::path folder = root.path().toStdString();
    EXPECT_TRUE(BundledLicense::available(folder / "missing").empty());

    // Written in the opposite order to the one expected below, so the order of creation cannot
    // explain the result.
    std::ofstream(folder / "xz-COPYING.txt") << "public domain";
    std::ofstream(folder / "zstd-LICENSE.txt") << "BSD \xE2\x80\x94 zstd";
    const auto rows = BundledLicense::available(folder);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].id, "zstd");
    EXPECT_EQ(rows[1].id, "xz");
    EXPECT_EQ(rows[0].text(folder), "BSD \xE2\x80\x94 zstd");

    EXPECT_EQ(rows[0].versionedTitle(), "zstd") << "no versions file";
    // The title takes no folder, so its version is settled when the list is made; that is why
    // available is called again. A licence missing from this file keeps its bare title.
    std::ofstream(folder / BundledLicense::versionsFileName) << R"({"zstd-LICENSE.txt": "1.5.4"})";
    EXPECT_EQ(BundledLicense::available(folder)[0].versionedTitle(), "zstd 1.5.4");
    EXPECT_EQ(BundledLicense::available(folder)[1].versionedTitle(), "xz");

    // Opening the stream empties the old file. The byte E9 announces a three-byte UTF-8 sequence
    // that never follows. The row listed earlier now gives the fallback text, since text reads the
    // file afresh.
    std::ofstream(folder / "xz-COPYING.txt") << "caf\xE9"; // Latin-1, not UTF-8
    EXPECT_EQ(rows[1].text(folder), L10n::string("about.license.missing"));
    EXPECT_EQ((BundledLicense{"x", "x", "x", "none.txt"}.text(folder)), L10n::string("about.license.missing"));
}

// The bundle of the build tree, which the installed tree copies whole, holds every licence the page lists.
TEST(BundledLicense, TheBuildShipsEveryListedLicenceWithItsVersion) {
    const fs::path folder = AboutInfo::licensesFolder();
    const auto rows = BundledLicense::available(folder);
    std::vector<std::string> ids;
    for (const auto &row : rows) {
        ids.push_back(row.id);
        EXPECT_FALSE(row.version.empty()) << row.id;
        EXPECT_EQ(row.version.find_first_not_of("0123456789."), std::string::npos) << row.version;
        EXPECT_NE(row.text(folder), L10n::string("about.license.missing")) << row.id;
    }
    // Compares the order too, so a licence added to the table or moved within it needs the same
    // change here.
    EXPECT_EQ(ids, (std::vector<std::string>{"libarchive", "zstd", "7zip", "xz"}));
}

} // namespace
} // namespace kestro
