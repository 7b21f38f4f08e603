/*
 * Exercises the audit of a staging folder once an extraction has filled it. Items outside the
 * selection are removed, links that lead out are removed and recorded as failures, a flattened
 * root is lifted away, and what remains is counted in a JobResult. The audit tests build real
 * files and links in a scratch folder, run ExtractAudit::audit once and compare the tree left on
 * disk with the counts. The last test covers toolProgress, which turns a percentage into amounts
 * taken from the plan's totals.
 */
#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/ExtractAudit.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Lists folders, files and links below root. The iterator does not walk into linked folders by
// default, so a link to /etc adds one item and not its contents. The order of a directory walk is
// unspecified, hence the sort.
std::vector<std::string> treeOf(const fs::path &root) {
    std::vector<std::string> items;
    for (auto item = fs::recursive_directory_iterator(root); item != fs::recursive_directory_iterator(); ++item) {
        // Works on the text of the paths alone; fs::relative would resolve a link first and give
        // the place it leads to.
        items.push_back(item->path().lexically_relative(root).generic_string());
    }
    std::sort(items.begin(), items.end());
    return items;
}

// The last two numbers are the plan's totals, 1000001 bytes and 7 entries, which the progress test
// expects to get back. The odd byte count makes half of it a fraction.
ExtractPlan planWithRoot(const ScratchFolder &folder, std::optional<std::string> flattenedRoot) {
    const Url here = Url::fileUrl(folder.path().string(), true);
    return ExtractPlan{here, here, std::move(flattenedRoot), EntrySelection::all(), ConflictPolicy::ask, 1000001, 7};
}

struct AuditFixture {
    ScratchFolder folder;
    // Built from folder, so it has to stay declared after it. The URL alone creates nothing; the
    // constructor makes the directory.
    Staging staging{Url::fileUrl((folder / "staging").string(), true)};

    AuditFixture() { fs::create_directory(folder / "staging"); }
    fs::path path() const { return staging.url.path(); }
    void write(const std::string &relative, const std::string &contents) const {
        folder.write("staging/" + relative, contents);
    }
};

TEST(ExtractAuditTests, KeepsOnlyTheSelectionAndTheFoldersLeadingToIt) {
    AuditFixture fixture;
    fixture.write("docs/a.txt", "alpha");
    fixture.write("docs/b.txt", "beta");
    fixture.write("readme", "read me");
    fs::create_symlink("/etc", fixture.path() / "unasked");
    JobResult result;
    ExtractAudit::audit(fixture.staging, planWithRoot(fixture.folder, std::nullopt), std::set<std::string>{"docs/a.txt"},
                        result);
    EXPECT_EQ(treeOf(fixture.path()), (std::vector<std::string>{"docs", "docs/a.txt"}));
    // An escaping link nobody asked for is removed with the rest, not reported as a failed entry.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.skipped.empty());
    // The folder docs counts as an entry beside a.txt, which makes 2. The 5 bytes are those of
    // "alpha"; a folder adds none.
    EXPECT_EQ(result.succeededEntries, 2);
    EXPECT_EQ(result.bytesWritten, 5);
}

TEST(ExtractAuditTests, RemovesOnlyLinksThatLeadOut) {
    AuditFixture fixture;
    fixture.write("docs/a.txt", "alpha");
    // Seen from docs, "../../x" climbs out of the staging folder, while "../x" ends at x beside
    // docs and may stay. None of these x exists: a link is judged by where it points, not by
    // whether something is there.
    fs::create_symlink("../../x", fixture.path() / "docs/up");
    fs::create_symlink("../x", fixture.path() / "docs/inside");
    fs::create_symlink("/etc", fixture.path() / "absolute");
    JobResult result;
    ExtractAudit::audit(fixture.staging, planWithRoot(fixture.folder, std::nullopt), std::nullopt, result);
    EXPECT_EQ(treeOf(fixture.path()), (std::vector<std::string>{"docs", "docs/a.txt", "docs/inside"}));
    std::vector<std::string> refused;
    for (const auto &failure : result.failures) {
        EXPECT_EQ(failure.error, ArchiveError::unsafePath(failure.entryName));
        refused.push_back(failure.entryName);
    }
    // The order in which failures are recorded is not part of what is tested.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{"absolute", "docs/up"}));
    EXPECT_TRUE(result.skipped.empty());
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures.front().error, ArchiveError::unsafePath(result.failures.front().entryName));
    // The folder docs, its file and the link that was kept make 3; the refused links are not
    // counted.
    EXPECT_EQ(result.succeededEntries, 3);
}

TEST(ExtractAuditTests, LinksAreJudgedThroughEachOtherWhereTheyStandAfterTheLift) {
    AuditFixture fixture;
    fixture.write("top/docs/a.txt", "alpha");
    // Names the very folder it stands in. Taken as text, "here/.." cancels out to that same
    // folder, but followed as a link it leads one level above it, so the check has to go through
    // "here" to judge "chained".
    fs::create_symlink(".", fixture.path() / "top/here");
    // Before the lift each of these stays inside; lifted out of "top", each leads to the staging folder's parent.
    fs::create_symlink("here/..", fixture.path() / "top/chained");
    fs::create_symlink("../x", fixture.path() / "top/up");
    // On POSIX a backslash is an ordinary character, so "a\b" is one folder name. From docs the
    // path enters it, and the three ".." lead to docs, then to the folder above it, then one
    // higher: the staging folder before the lift, its parent afterwards. Split at the backslash,
    // the path would seem to end one level deeper and pass as harmless.
    fs::create_symlink("a\\b/../../../x", fixture.path() / "top/docs/back");
    ScopedLogCapture log;
    JobResult result;

    ExtractAudit::audit(fixture.staging, planWithRoot(fixture.folder, "top"), std::nullopt, result);

    EXPECT_EQ(treeOf(fixture.path()), (std::vector<std::string>{"docs", "docs/a.txt", "here"}));
    std::vector<std::string> refused;
    for (const auto &failure : result.failures) {
        EXPECT_EQ(failure.error, ArchiveError::unsafePath(failure.entryName));
        refused.push_back(failure.entryName);
    }
    std::sort(refused.begin(), refused.end());
    // Failures keep the entry names of the archive, "top/" included, although the tree on disk has
    // lost that folder.
    EXPECT_EQ(refused, (std::vector<std::string>{"top/chained", "top/docs/back", "top/up"}));
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.failures.size(), 3u);
    // One line for each refused link, and none of them gives the link's name or target.
    EXPECT_EQ(log.sink().messages(), std::vector<std::string>(3, "Rejected symlink escaping the destination (7zz)"));
    EXPECT_EQ(result.succeededEntries, 3);
    EXPECT_EQ(result.bytesWritten, 5);
}

TEST(ExtractAuditTests, LiftsAFlattenedRootWhoseChildHasItsName) {
    AuditFixture fixture;
    // The inner "top" has to move to the name that the outer one still holds, so a plain rename
    // one level up would collide.
    fixture.write("top/top/a.txt", "a");
    fixture.write("top/b.txt", "bb");
    JobResult result;
    ExtractAudit::audit(fixture.staging, planWithRoot(fixture.folder, "top"), std::nullopt, result);
    EXPECT_EQ(treeOf(fixture.path()), (std::vector<std::string>{"b.txt", "top", "top/a.txt"}));
    EXPECT_EQ(result.succeededEntries, 3);
    // One byte of "a" and two of "bb"; the lifted outer folder is not among the 3 entries either.
    EXPECT_EQ(result.bytesWritten, 3);
}

TEST(ExtractAuditTests, ToolProgressScalesThePlansTotals) {
    ScratchFolder folder;
    const ExtractPlan plan = planWithRoot(folder, std::nullopt);
    // Half of 1000001 is 500000.5, which is cut to 500000. The entries done stay at 0, since the
    // tool's report holds a percentage and a name but no count.
    EXPECT_EQ(ExtractAudit::toolProgress({50, "a.txt"}, plan), (JobProgress{500000, 1000001, 0, 7, "a.txt"}));
    ExtractPlan huge = plan;
    // With the largest total, multiplying by the percentage before dividing would overflow
    // std::int64_t; 100 percent must still give exactly the total.
    huge.estimatedBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ExtractAudit::toolProgress({100, std::nullopt}, huge).completedBytes, huge.estimatedBytes);
}

} // namespace
} // namespace kestro
