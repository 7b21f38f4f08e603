/*
 * Checks archive creation at three depths: the pure choice of backend and write format, the
 * libarchive pass by itself, and a whole CreateOperation::run. The two fixtures build real files
 * in a scratch folder, turn them into a CreatePlan and let the code write an archive. For the
 * pass, the inventory has to be taken before the write, which gives one test room to change the
 * sources in between. Results are judged by reading the archive back through listBack, by the
 * JobResult and by what is left on disk.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "Operations/CreateBackend.h"
#include "Operations/CreateLibarchivePass.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

using testing::fileUrl;

struct ListedEntry {
    std::uint32_t fileType = 0;
    std::uint16_t mode = 0;
    std::string contents;
    std::optional<std::string> symlinkTarget;
};

// Maps each entry's raw path to its data, so a folder keeps its trailing slash and is looked up as
// "Top/docs/". Should a path occur twice, the later entry replaces the earlier one. Errors from
// the reader pass through to the caller, which the password test relies on.
std::map<std::string, ListedEntry> listBack(const fs::path &archive,
                                            const std::optional<std::string> &password = std::nullopt) {
    LibarchiveReader reader({fileUrl(archive)}, password, false);
    std::map<std::string, ListedEntry> listed;
    while (auto entry = reader.nextEntry()) {
        ListedEntry item{entry->fileType, entry->mode, "", entry->symlinkTarget};
        // An entry's data may come in several blocks, so they are appended. It is read here,
        // before the loop asks for the next entry.
        reader.readData([&](std::span<const std::byte> block) {
            item.contents.append(reinterpret_cast<const char *>(block.data()), block.size());
        }, [](std::int64_t) {});
        listed[std::string(entry->rawPath.begin(), entry->rawPath.end())] = item;
    }
    return listed;
}

TEST(CreateOperationTests, BackendFollowsFormatEncryptionVolumesAdvancedSettingsAndParallelFiles) {
    struct Case {
        const char *name;
        CreateOptions options;
        std::size_t entries;
        bool sevenZip;
    };
    // Applies a single change to default options, so each row below shows what that one setting
    // does. The default format is zip, which is why only the 7z row sets one.
    const auto zip = [](auto change) {
        CreateOptions options;
        change(options);
        return options;
    };
    // The entry count matters together with the threads: two threads and two entries go to the
    // tool, four threads and one entry stay with libarchive, and one thread stays there even with
    // nine entries. ZipCrypto stays with libarchive despite four threads and five entries, and
    // advanced settings with nothing filled in count as none.
    const std::vector<Case> cases{
        {"plain zip", zip([](CreateOptions &) {}), 5, false},
        {"zipcrypto", zip([](CreateOptions &o) { o.encryption = EncryptionMethod::zipCrypto; }), 5, false},
        {"zipcrypto with threads",
         zip([](CreateOptions &o) {
             o.encryption = EncryptionMethod::zipCrypto;
             o.threads = 4;
         }),
         5, false},
        {"7z", zip([](CreateOptions &o) { o.format = ArchiveFormat::sevenZip; }), 1, true},
        {"aes", zip([](CreateOptions &o) { o.encryption = EncryptionMethod::aes256; }), 1, true},
        {"volumes", zip([](CreateOptions &o) { o.volumeBytes = 65536; }), 1, true},
        {"empty advanced", zip([](CreateOptions &o) { o.advanced = AdvancedCompression{}; }), 1, false},
        {"word size", zip([](CreateOptions &o) { o.advanced = AdvancedCompression{.wordSize = 64}; }), 1, true},
        {"threads, two entries", zip([](CreateOptions &o) { o.threads = 2; }), 2, true},
        {"threads, one entry", zip([](CreateOptions &o) { o.threads = 4; }), 1, false},
        {"one thread", zip([](CreateOptions &o) { o.threads = 1; }), 9, false},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(createbackend::usesSevenZip(test.options, test.entries), test.sevenZip) << test.name;
    }
}

// The level becomes the number handed to libarchive, 0 for store and 1 for fast, and the password
// goes along once ZipCrypto is chosen. The same options object is changed step by step, so the
// last check still carries the level and password set before it.
TEST(CreateOperationTests, LibarchiveLevelsAndZipCryptoPassword) {
    CreateOptions options;
    options.level = CompressionLevel::store;
    EXPECT_EQ(createbackend::writeFormat(options), LibarchiveWriteFormat::zip(0));
    options.level = CompressionLevel::fast;
    options.encryption = EncryptionMethod::zipCrypto;
    options.password = "pw";
    EXPECT_EQ(createbackend::writeFormat(options), LibarchiveWriteFormat::zip(1, "pw"));
    // A format without a libarchive writer here has to throw instead of falling back to zip.
    options.format = ArchiveFormat::rar;
    EXPECT_THROW(createbackend::writeFormat(options), ArchiveError);
}

class LibarchivePassTest : public ::testing::Test {
protected:
    // Keeps the inputs in the order given, and writes to out.zip in the scratch folder. Tests that
    // address inventory entries by index depend on that order.
    CreatePlan planFor(const std::vector<fs::path> &inputs, CreateOptions options = {}) {
        CreatePlan plan{{}, std::move(options), fileUrl(scratch / "out.zip")};
        for (const auto &input : inputs) {
            plan.inputs.push_back(fileUrl(input));
        }
        return plan;
    }

    ScratchFolder scratch;
};

// The five entries are Top, run.sh, docs, readme.txt and the link. The modes 0750 and 0700 are set
// explicitly, so the umask of the test process cannot influence them.
TEST_F(LibarchivePassTest, WrittenZipListsBackWithNamesSizesModesAndLinks) {
    scratch.write("Top/run.sh", "#!/bin/sh\n");
    scratch.write("Top/docs/readme.txt", std::string(3000, 'r'));
    fs::permissions(scratch / "Top/run.sh", fs::perms(0750));
    fs::permissions(scratch / "Top/docs", fs::perms(0700));
    fs::create_symlink("docs/readme.txt", scratch / "Top/link");
    const CreatePlan plan = planFor({scratch / "Top"});
    const auto inventory = CreateOperation::inventory(plan.inputs, plan.options);
    std::vector<JobProgress> reports;
    JobResult result;

    createlibarchive::write(plan, inventory, plan.outputURL, {[&](const JobProgress &p) { reports.push_back(p); }, {}},
                            result);

    const auto listed = listBack(scratch / "out.zip");
    ASSERT_EQ(listed.size(), 5U);
    EXPECT_EQ(listed.at("Top/run.sh").mode, 0750);
    EXPECT_EQ(listed.at("Top/run.sh").contents, "#!/bin/sh\n");
    EXPECT_EQ(listed.at("Top/docs/").mode, 0700);
    EXPECT_EQ(listed.at("Top/docs/").fileType, static_cast<std::uint32_t>(S_IFDIR));
    EXPECT_EQ(listed.at("Top/docs/readme.txt").contents.size(), 3000U);
    EXPECT_EQ(listed.at("Top/link").symlinkTarget, "docs/readme.txt");
    EXPECT_EQ(result.succeededEntries, 5);
    ASSERT_FALSE(reports.empty());
    // The last report must show everything done: 10 bytes of run.sh plus 3000 of readme.txt give
    // 3010 of 3010, and 5 of 5 entries. The folders and the link add no bytes.
    EXPECT_EQ(reports.back(), (JobProgress{3010, 3010, 5, 5, inventory.entries.back().archivePath}));
}

TEST_F(LibarchivePassTest, ZipCryptoArchiveNeedsItsPassword) {
    scratch.write("secret.txt", "classified");
    CreateOptions options;
    options.encryption = EncryptionMethod::zipCrypto;
    options.password = "hunter2";
    const CreatePlan plan = planFor({scratch / "secret.txt"}, options);
    JobResult result;

    createlibarchive::write(plan, CreateOperation::inventory(plan.inputs, plan.options), plan.outputURL, {}, result);

    EXPECT_EQ(listBack(scratch / "out.zip", "hunter2").at("secret.txt").contents, "classified");
    // Reading the data is what needs the password, and listBack reads the data of each entry, so
    // leaving the password out has to end in an exception.
    EXPECT_ANY_THROW(listBack(scratch / "out.zip"));
}

TEST_F(LibarchivePassTest, SourcesThatChangedOrVanishedAreEntryFailuresAndTheRestIsArchived) {
    scratch.write("grown.txt", "0123456789");
    scratch.write("shrunk.txt", "0123");
    scratch.write("steady.txt", "steady");
    scratch.write("gone.txt", "gone");
    const CreatePlan plan =
        planFor({scratch / "grown.txt", scratch / "shrunk.txt", scratch / "gone.txt", scratch / "steady.txt"});
    // Left mutable because the sizes are falsified below, between taking the inventory and
    // writing, to imitate files that change in that window.
    CreateInventory inventory = CreateOperation::inventory(plan.inputs, plan.options);
    // Sizes as they were when the inventory was taken.
    inventory.entries[0].size = 4;
    inventory.entries[1].size = 10;
    // Removed only after the inventory was taken, so the pass still expects the file and fails
    // when it gets to it.
    fs::remove(scratch / "gone.txt");
    JobResult result;

    createlibarchive::write(plan, inventory, plan.outputURL, {}, result);

    // Failures come in inventory order. The file that could be read exactly as expected is the
    // only success.
    ASSERT_EQ(result.failures.size(), 3U);
    EXPECT_EQ(result.failures[0].entryName, "grown.txt");
    EXPECT_EQ(result.failures[1].entryName, "shrunk.txt");
    EXPECT_EQ(result.failures[2], (EntryFailure{"gone.txt", ArchiveError::notFound((scratch / "gone.txt").native())}));
    EXPECT_EQ(result.succeededEntries, 1);
    const auto listed = listBack(scratch / "out.zip");
    EXPECT_EQ(listed.at("steady.txt").contents, "steady");
    // The inventory promised 4 bytes and the file holds 10, so the first 4 are archived and the
    // entry still counts as a failure.
    EXPECT_EQ(listed.at("grown.txt").contents, "0123");
    // Here 10 bytes were promised and only 4 exist. Such an entry must not show up when the
    // archive is listed.
    EXPECT_EQ(listed.count("shrunk.txt"), 0U);
}

class CreateRunTest : public ::testing::Test {
protected:
    std::vector<fs::path> stagingFolders() const { return testing::stagingFoldersBelow(scratch.path()); }

    // Runs the whole operation with the fixture's driver and no hooks. A test passes a capacity
    // provider only to pretend how much disk space is free.
    JobResult run(const CreatePlan &plan, const DiskSpace::CapacityProvider &capacity = {}) {
        return CreateOperation::run(plan, {}, capacity, ExecutionPlan(std::nullopt, 1, 1, {}, ""), driver);
    }

    ScratchFolder scratch;
    SevenZipDriver driver;
};

TEST_F(CreateRunTest, FinishedZipIsCommittedWithoutLeavingStaging) {
    scratch.write("in/a.txt", "alpha");
    scratch.write("in/b.txt", "beta");
    // Neither "new" nor "new/folder" exists yet, so the run has to make both. The inputs are
    // single files, so they are archived under their bare names, "b.txt" and not "in/b.txt".
    const CreatePlan plan{{fileUrl(scratch / "in/a.txt"), fileUrl(scratch / "in/b.txt")}, {},
                          fileUrl(scratch / "new/folder/Archive.zip")};

    const JobResult result = run(plan);

    EXPECT_EQ(result.outputURLs, std::vector<Url>{plan.outputURL});
    EXPECT_EQ(result.succeededEntries, 2);
    EXPECT_EQ(listBack(scratch / "new/folder/Archive.zip").at("b.txt").contents, "beta");
    EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(CreateRunTest, FailedRunsRemoveStagingAndTheOutputFoldersTheyMade) {
    scratch.write("in/a.txt", "alpha");
    scratch.write("in/.DS_Store", "m");
    const Url output = fileUrl(scratch / "new/folder/Archive.zip");
    CreateOptions metadataOnly;
    metadataOnly.excludeMacOSMetadata = true;
    CreateOptions tarGzip;
    tarGzip.format = ArchiveFormat::tarGzip;

    struct Case {
        const char *name;
        CreatePlan plan;
        DiskSpace::CapacityProvider capacity;
        std::stop_source stop;
        ArchiveError expected;
    };
    // Each row fails for a different reason, but all write to the same output path. That works
    // because a failed run must leave nothing there for the next row to trip over.
    std::vector<Case> cases;
    cases.push_back({"tar.gz", {{fileUrl(scratch / "in/a.txt")}, tarGzip, output}, {}, {},
                     ArchiveError::unsupportedFormat("tar.gz")});
    cases.push_back({"only metadata", {{fileUrl(scratch / "in/.DS_Store")}, metadataOnly, output}, {}, {},
                     ArchiveError::notFound((scratch / "in/.DS_Store").native())});
    // The input "alpha" takes 5 bytes, so the run must ask for 5 plus the safety margin, while the
    // provider reports 0 bytes free.
    cases.push_back({"no room",
                     {{fileUrl(scratch / "in/a.txt")}, {}, output},
                     [](const Url &) { return 0; },
                     {},
                     ArchiveError::insufficientDiskSpace(5 + DiskSpace::safetyMargin, 0)});
    cases.push_back({"cancelled", {{fileUrl(scratch / "in/a.txt")}, {}, output}, {}, {}, ArchiveError::cancelled()});
    // Requested before the run begins, so the run meets a stop that is already pending.
    cases.back().stop.request_stop();

    for (Case &test : cases) {
        // The run takes no stop token as an argument. The scope supplies it and must stay alive
        // until the run has ended.
        const JobControl::Scope scope({nullptr, test.stop.get_token()});
        try {
            run(test.plan, test.capacity);
            ADD_FAILURE() << test.name << ": no error";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error, test.expected) << test.name;
        }
        EXPECT_TRUE(stagingFolders().empty()) << test.name;
        // Looks at the topmost folder the run would have made. If it is gone, "new/folder" below
        // it is gone too.
        EXPECT_FALSE(fs::exists(scratch / "new")) << test.name;
    }
}

} // namespace
} // namespace kestro
