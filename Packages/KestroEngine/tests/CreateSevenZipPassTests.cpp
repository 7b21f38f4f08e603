/*
 * Runs CreateSevenZipPass::writeWithSevenZip with the 7zz tool at /usr/bin/7zz on small source
 * trees and checks what comes out. A test writes its sources, describes them by hand as a
 * CreateInventory, and lets PassFixture turn inputs and options into a plan and run the pass. The
 * archive lands in the staging folder, where it is listed back through the driver and compared by
 * path. The JobResult kept in the fixture collects counts, skips and failures along the way.
 * Sources have to be on disk before their entries are built, because the entry helpers read them.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/CreateInventory.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "Operations/CreateSevenZipPass.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;


// The size is read from disk during the call, and fs::file_size throws for a missing file, so a
// test that wants a vanished source removes it afterwards. The mode is a fixed 0644 whatever the
// file has on disk.
CreateEntry fileEntry(const fs::path &source, const std::string &archivePath) {
    return {.archivePath = archivePath,
            .sourceURL = Url::fileUrl(source.string()),
            .size = static_cast<std::int64_t>(fs::file_size(source)),
            .mode = 0644};
}

CreateEntry folderEntry(const fs::path &source, const std::string &archivePath) {
    return {.archivePath = archivePath, .sourceURL = Url::fileUrl(source.string(), true), .isDirectory = true};
}

// The target is kept as the link stores it, not resolved: a link made to "kept.txt" gives
// "kept.txt", not a full path. fs::read_symlink throws if the source is not a link.
CreateEntry linkEntry(const fs::path &source, const std::string &archivePath) {
    return {.archivePath = archivePath,
            .sourceURL = Url::fileUrl(source.string()),
            .symlinkTarget = fs::read_symlink(source).string(),
            .mode = 0777};
}

// Builds the inventory with a byte total that matches its entries. Renames and skips are left for
// the test to fill in, since they can't be told from the entries.
CreateInventory inventoryOf(std::vector<CreateEntry> entries) {
    CreateInventory inventory;
    for (const auto &entry : entries) {
        inventory.totalBytes += entry.size;
    }
    // Has to follow the loop: the vector can't be relied on to hold its entries once it is moved
    // from, and the total would be lost.
    inventory.entries = std::move(entries);
    return inventory;
}

// A job's output folder with its staging folder inside, as the create run lays them out.
struct PassFixture {
    ScratchFolder scratch;
    // Built from scratch, so scratch must stay declared above it; members are initialised in the
    // order of declaration.
    fs::path output = scratch / "out";
    fs::path staging;
    // The locator gives a fixed path, so the fixture needs the tool installed there and looks
    // nowhere else.
    SevenZipDriver driver{[] { return SevenZipLocator::Result(fs::path("/usr/bin/7zz")); }};
    JobResult result;

    PassFixture() { useOutputFolder(output); }

    // Moves the output and its staging folder together. Call it before plan() and write(), which
    // read both paths at the time of the call. Missing parents are created too, so a test can name
    // a folder such as project/dist that does not exist yet.
    void useOutputFolder(const fs::path &folder) {
        output = folder;
        staging = output / ".kestro-extract-0A1B2C3D-0000-4000-8000-000000000000";
        fs::create_directories(staging);
    }

    // Whether an input is a folder is asked of the disk. A path that no longer exists counts as a
    // file here and does not throw, which lets a plan name a source that has been removed.
    CreatePlan plan(std::vector<fs::path> inputs, CreateOptions options, const std::string &fileName) const {
        std::vector<Url> urls;
        for (const auto &input : inputs) {
            urls.push_back(Url::fileUrl(input.string(), fs::is_directory(input)));
        }
        return {std::move(urls), std::move(options), Url::fileUrl((output / fileName).string())};
    }

    // The archive is written to the staging folder under the plan's file name, not to the output
    // URL the plan carries. Results gather in the fixture's result, so anything a test puts there
    // beforehand is still in place when the pass starts.
    void write(const CreatePlan &plan, const CreateInventory &inventory, CreateHooks hooks = {}) {
        const Staging stagingFolder{Url::fileUrl(staging.string(), true), true};
        CreateSevenZipPass::writeWithSevenZip(plan, inventory,
                                              stagingFolder.url.appendingPathComponent(plan.fileName()),
                                              stagingFolder, hooks, driver, result);
    }

    // Reads an archive from the staging folder, keyed by path. For a divided archive, pass the
    // name of the first volume. A path listed twice would show up once, since emplace keeps the
    // entry already there.
    std::map<std::string, ArchiveEntry> listed(const std::string &fileName,
                                               const std::optional<std::string> &password = std::nullopt) {
        const auto source = ArchiveSource::forFile(Url::fileUrl((staging / fileName).string()));
        std::map<std::string, ArchiveEntry> entries;
        for (auto &entry : driver.list(source, password).entries) {
            entries.emplace(entry.path.path(), std::move(entry));
        }
        return entries;
    }

    std::vector<std::string> stagedNames() const {
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(staging)) {
            names.push_back(item.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted before they can be
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Keys come out in the byte order of std::map, so expected lists must be written that way:
// capitals go before small letters, as in "NOTES (1)" before "notes".
std::vector<std::string> keysOf(const std::map<std::string, ArchiveEntry> &entries) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : entries) {
        keys.push_back(key);
    }
    return keys;
}

// One combination of format, encryption and volume size, with the archive files it should leave in
// staging. The first name in stagedArchive is the one opened for listing, so the list must not be
// empty.
struct ShapeCase {
    // Becomes the end of the test's name, so it has to be unique among the cases and made of
    // letters, digits or underscores.
    std::string name;
    ArchiveFormat format;
    EncryptionMethod encryption;
    bool encryptFileNames;
    std::optional<std::int64_t> volumeBytes;
    std::vector<std::string> stagedArchive; // what the tool left beside the list file
};

// GoogleTest finds this by argument type and prints the case by name in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const ShapeCase &shape, std::ostream *stream) { *stream << shape.name; }

class CreatedArchives : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CreatedArchives, ListBackWithNamesSizesModesAndEncryption) {
    const ShapeCase &shape = GetParam();
    PassFixture fixture;
    // Large enough to fill more than one 40,000 byte volume and less than two: 70,000 bytes stored
    // give a full first volume and a second with some 30,000 bytes plus headers.
    fixture.scratch.write("in/docs/a.txt", std::string(70'000, 'a'));
    fixture.scratch.write("in/docs/sub/b.sh", "#!/bin/sh\n");
    // The entry for b.sh says 0644 while the file has 0755. The listing is expected to show 0755,
    // so the mode has to come from the file itself.
    fs::permissions(fixture.scratch / "in/docs/sub/b.sh", fs::perms(0755));
    const fs::path docs = fixture.scratch / "in/docs";
    const auto inventory = inventoryOf({folderEntry(docs, "docs"), fileEntry(docs / "a.txt", "docs/a.txt"),
                                        folderEntry(docs / "sub", "docs/sub"),
                                        fileEntry(docs / "sub/b.sh", "docs/sub/b.sh")});
    const std::string fileName = shape.format == ArchiveFormat::zip ? "Docs.zip" : "Docs.7z";
    // Storing matters for the volume cases: a run of one repeated letter would compress to almost
    // nothing and fit in a single volume.
    const CreateOptions options{.format = shape.format,
                                .level = CompressionLevel::store,
                                .encryption = shape.encryption,
                                .password = shape.encryption == EncryptionMethod::none
                                                ? std::nullopt
                                                : std::optional<std::string>("s3cret pass"),
                                .encryptFileNames = shape.encryptFileNames,
                                .volumeBytes = shape.volumeBytes};

    fixture.write(fixture.plan({docs}, options, fileName), inventory);

    auto expectedStaged = shape.stagedArchive;
    // The list file handed to the tool stays in staging beside the archive. Sorting again puts it
    // in the place stagedNames() gives it.
    expectedStaged.push_back(".input-list.txt");
    std::sort(expectedStaged.begin(), expectedStaged.end());
    EXPECT_EQ(fixture.stagedNames(), expectedStaged);
    // Folders count as entries too: docs, docs/a.txt, docs/sub and docs/sub/b.sh.
    EXPECT_EQ(fixture.result.succeededEntries, 4);
    EXPECT_TRUE(fixture.result.failures.empty());
    // With encrypted names even the listing needs the password. The other encrypted cases hide
    // contents and leave names readable, so they are not checked here.
    if (shape.encryptFileNames) {
        EXPECT_THROW(fixture.listed(shape.stagedArchive.front()), ArchiveError);
    }

    const auto entries = fixture.listed(shape.stagedArchive.front(), options.password);
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.sh"}));
    EXPECT_EQ(entries.at("docs/a.txt").size, 70'000);
    EXPECT_EQ(entries.at("docs/a.txt").isEncrypted, shape.encryption != EncryptionMethod::none);
    EXPECT_EQ(entries.at("docs/sub/b.sh").permissions, std::optional<std::uint16_t>(0755));
}

// The zipCrypto case allows volumes of 1 << 20 = 1,048,576 bytes, far more than the 70,000 byte
// file needs. It shows that asking for volumes gives the name Docs.zip.001 even when one is
// enough.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CreatedArchives,
    ::testing::Values(
        ShapeCase{"sevenZip", ArchiveFormat::sevenZip, EncryptionMethod::none, false, std::nullopt, {"Docs.7z"}},
        ShapeCase{"sevenZipAesNames", ArchiveFormat::sevenZip, EncryptionMethod::aes256, true, std::nullopt,
                  {"Docs.7z"}},
        ShapeCase{"zipAes", ArchiveFormat::zip, EncryptionMethod::aes256, false, std::nullopt, {"Docs.zip"}},
        ShapeCase{"zipCrypto", ArchiveFormat::zip, EncryptionMethod::zipCrypto, false, 1 << 20, {"Docs.zip.001"}},
        ShapeCase{"sevenZipVolumes", ArchiveFormat::sevenZip, EncryptionMethod::none, false, 40'000,
                  {"Docs.7z.001", "Docs.7z.002"}},
        ShapeCase{"zipVolumes", ArchiveFormat::zip, EncryptionMethod::none, false, 40'000,
                  {"Docs.zip.001", "Docs.zip.002"}}),
    [](const auto &info) { return info.param.name; });

TEST(CreateSevenZipPass, OutputInsideAnInputFolderLeavesTheJobsOwnFilesOut) {
    PassFixture fixture;
    const fs::path project = fixture.scratch / "project";
    fixture.scratch.write("project/main.c", "int main(void) { return 0; }\n");
    // Puts the staging folder inside the folder being archived. A plain walk of project would pick
    // up the list file and the archive being written, so the listing below must show project/dist
    // with nothing under it.
    fixture.useOutputFolder(project / "dist");
    const auto inventory = inventoryOf({folderEntry(project, "project"), fileEntry(project / "main.c", "project/main.c"),
                                        folderEntry(project / "dist", "project/dist")});

    fixture.write(fixture.plan({project}, {.format = ArchiveFormat::sevenZip}, "project.7z"), inventory);

    EXPECT_EQ(keysOf(fixture.listed("project.7z")),
              (std::vector<std::string>{"project", "project/dist", "project/main.c"}));
}

TEST(CreateSevenZipPass, FarmCarriesRenamesAndSkipsLinksAndItemsTheToolWouldBlockOn) {
    PassFixture fixture;
    fixture.scratch.write("one/notes", "first");
    fixture.scratch.write("two/NOTES", "second");
    fixture.scratch.write("one/tree/kept.txt", "kept");
    fs::create_symlink("kept.txt", fixture.scratch / "one/tree/link");
    // Opening a pipe for reading waits until something opens it for writing, so a tool that tried
    // to read this one would hang. The assertion stops the test if the pipe can't be made.
    ASSERT_EQ(mkfifo((fixture.scratch / "one/tree/pipe").c_str(), 0600), 0);
    auto inventory = inventoryOf({fileEntry(fixture.scratch / "one/notes", "notes"),
                                  fileEntry(fixture.scratch / "two/NOTES", "NOTES (1)"),
                                  folderEntry(fixture.scratch / "one/tree", "tree"),
                                  fileEntry(fixture.scratch / "one/tree/kept.txt", "tree/kept.txt"),
                                  linkEntry(fixture.scratch / "one/tree/link", "tree/link")});
    inventory.renamed = {{"NOTES", "NOTES (1)"}};
    inventory.skipped = {{"tree/pipe", EntrySkip::Reason::unsupportedEntryType}};
    // The test calls the pass directly, so it places the inventory's skips in the result itself.
    // The pass adds its own after them, which is why tree/pipe is expected before tree/link.
    fixture.result.skipped = inventory.skipped;
    std::vector<JobProgress> reports;

    fixture.write(fixture.plan({fixture.scratch / "one/notes", fixture.scratch / "two/NOTES",
                                fixture.scratch / "one/tree"},
                               {.format = ArchiveFormat::sevenZip}, "mixed.7z"),
                  inventory, {.progress = [&](const JobProgress &progress) { reports.push_back(progress); }, .resolveOutputConflict = {}});

    const auto entries = fixture.listed("mixed.7z");
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"NOTES (1)", "notes", "tree", "tree/kept.txt"}));
    // The size tells which source got the new name: "second" has 6 bytes, "first" has 5.
    EXPECT_EQ(entries.at("NOTES (1)").size, 6);
    EXPECT_EQ(fixture.result.skipped,
              (std::vector<EntrySkip>{{"tree/pipe", EntrySkip::Reason::unsupportedEntryType},
                                      {"tree/link", EntrySkip::Reason::unsupportedEntryType}}));
    // The inventory has five entries and the link is left out, which leaves four.
    EXPECT_EQ(fixture.result.succeededEntries, 4);
    // The list holds the top-level names in the order of the inputs, with the rename applied. The
    // contents of tree are not named one by one.
    EXPECT_EQ(testing::readFile(fixture.staging / ".input-list.txt"), "notes\nNOTES (1)\ntree\n");
    ASSERT_FALSE(reports.empty());
    // The last report must reach its totals even though the link was dropped, so totalEntries is 4
    // and not 5. The three files bring 5 + 6 + 4 = 15 bytes.
    EXPECT_EQ(reports.back(), (JobProgress{.completedBytes = inventory.totalBytes,
                                           .totalBytes = inventory.totalBytes,
                                           .completedEntries = 4,
                                           .totalEntries = 4}));
}

TEST(CreateSevenZipPass, AnUnreadableFileIsAFailureOfItsOwnAndTheArchiveIsStillWritten) {
    PassFixture fixture;
    fixture.scratch.write("one/kept.txt", "kept");
    fixture.scratch.write("two/gone.txt", "gone");
    const auto inventory = inventoryOf(
        {fileEntry(fixture.scratch / "one/kept.txt", "kept.txt"), fileEntry(fixture.scratch / "two/gone.txt", "gone.txt")});
    // Removed after the inventory has read its size, as if the file had vanished between the scan
    // and the writing.
    fs::remove(fixture.scratch / "two/gone.txt");

    fixture.write(fixture.plan({fixture.scratch / "one/kept.txt", fixture.scratch / "two/gone.txt"},
                               {.format = ArchiveFormat::sevenZip}, "partial.7z"),
                  inventory);

    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(fixture.result.failures.size(), 1U);
    EXPECT_EQ(fixture.result.failures.front().entryName, "gone.txt");
    EXPECT_EQ(fixture.result.failures.front().error.caseName(), "notFound");
    EXPECT_EQ(fixture.result.succeededEntries, 1);
    EXPECT_EQ(keysOf(fixture.listed("partial.7z")), std::vector<std::string>{"kept.txt"});
}

// The tool tells how many files it has taken; the job's item count follows it instead of waiting for the end.
TEST(CreateSevenZipPass, TheItemCountFollowsTheFilesTheToolHasTaken) {
    PassFixture fixture;
    fixture.scratch.write("in/a.txt", "a");
    fixture.scratch.write("in/b.txt", "b");
    fixture.scratch.write("in/c.txt", "c");
    const auto inventory = inventoryOf({fileEntry(fixture.scratch / "in/a.txt", "a.txt"),
                                        fileEntry(fixture.scratch / "in/b.txt", "b.txt"),
                                        fileEntry(fixture.scratch / "in/c.txt", "c.txt")});
    // The real tool, after the reading it gives partway through a larger job.
    fixture.scratch.write("tool", "#!/bin/sh\nprintf ' 40%% 2 + b.txt\\b\\b\\b'\nexec /usr/bin/7zz \"$@\"\n");
    // The script must be executable to be started. It prints a reading of 40% with 2 files taken,
    // then exec hands its arguments and its exit status over to 7zz.
    fs::permissions(fixture.scratch / "tool", fs::perms::owner_all);
    // The fixture's write() uses the fixture's own driver, so this test calls the pass itself to
    // put the script in its place.
    auto tool = testing::driverFor(fixture.scratch / "tool", SevenZipDriver::ToolStart::unconfined);
    std::vector<JobProgress> reports;
    const auto plan = fixture.plan({fixture.scratch / "in/a.txt", fixture.scratch / "in/b.txt",
                                    fixture.scratch / "in/c.txt"},
                                   {.format = ArchiveFormat::sevenZip}, "counted.7z");
    const Staging staging{Url::fileUrl(fixture.staging.string(), true), true};

    CreateSevenZipPass::writeWithSevenZip(
        plan, inventory, staging.url.appendingPathComponent(plan.fileName()), staging,
        {.progress = [&](const JobProgress &progress) { reports.push_back(progress); }, .resolveOutputConflict = {}},
        tool, fixture.result);

    ASSERT_FALSE(reports.empty());
    // The 2 comes from the line the script prints before 7zz starts, and so does the name b.txt. A
    // count that moved at the end alone would fail here.
    EXPECT_EQ(reports.front().completedEntries, 2);
    EXPECT_EQ(reports.front().totalEntries, 3);
    EXPECT_EQ(reports.front().currentEntryName, "b.txt");
    EXPECT_EQ(reports.back().completedEntries, 3);
}

TEST(CreateSevenZipPass, AFailingRunIsThrown) {
    PassFixture fixture;
    fixture.scratch.write("in/a.txt", "a");
    const auto inventory = inventoryOf({fileEntry(fixture.scratch / "in/a.txt", "a.txt")});
    // A folder already sits where the archive should go, so the tool can't create its file and the
    // run fails.
    fs::create_directory(fixture.staging / "taken.7z");

    EXPECT_THROW(fixture.write(fixture.plan({fixture.scratch / "in/a.txt"}, {.format = ArchiveFormat::sevenZip},
                                            "taken.7z"),
                               inventory),
                 ArchiveError);
}

} // namespace
} // namespace kestro
