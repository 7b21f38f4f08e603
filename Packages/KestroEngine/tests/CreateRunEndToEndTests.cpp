/*
 * Creates archives with CreateOperation::run and reads them back with the list, test and extract
 * operations, comparing names, modes, sizes, dates, links and contents with the sources. The
 * fixture builds one source tree, and its plan and run helpers send each archive to a folder that
 * does not exist beforehand. Later tests substitute a file system or a tool that damages, refuses,
 * stalls or fails, to see what a run reports and what it leaves on disk. Tests that loop over
 * cases clear earlier output, because a leftover archive would change the next case.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

using testing::fileUrl;

// Bytes that no compressor shrinks, so that volume sizes split them.
std::string noise(std::size_t count) {
    // A linear congruential generator with a fixed start, so each run of the tests gets the same
    // bytes. The unsigned arithmetic wraps at 32 bits by definition.
    std::string bytes(count, '\0');
    std::uint32_t state = 0x2545F491;
    for (auto &byte : bytes) {
        state = state * 1664525 + 1013904223;
        // Takes the top byte of the state, because the low bits of such a generator repeat after
        // short periods and would compress.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Turns a verification into text for failure messages: "none" if the run did not verify, otherwise
// the error's diagnostics or the number of checked entries, such as "passed(6)".
std::string describe(const std::optional<JobResult::Verification> &verification) {
    if (!verification) {
        return "none";
    }
    if (const auto *failed = std::get_if<JobResult::Verification::Failed>(&verification->value)) {
        return "failed(" + failed->error.diagnostics() + ")";
    }
    return "passed(" + std::to_string(std::get<JobResult::Verification::Passed>(verification->value).checkedEntries) +
           ")";
}

void makeExecutable(const fs::path &file) { fs::permissions(file, fs::perms(0755)); }

// A small tree with distinct modes, a file that compresses and one that does not, created and read back by the
// project's own operations. The tool is found through the environment, as the shared driver of listings needs.
class CreateRunEndToEnd : public ::testing::Test {
protected:
    // The last argument of setenv is 0, so a tool path already set in the environment wins over
    // the default.
    CreateRunEndToEnd() {
        ::setenv(std::string(SevenZipLocator::overrideEnvironmentKey).c_str(), testing::systemTool.c_str(), 0);
        scratch.write("in/Top/run.sh", "#!/bin/sh\necho hello\n");
        scratch.write("in/Top/docs/data.bin", noise(120'000));
        scratch.write("in/notes.txt", std::string(6'000, 'n'));
        scratch.write("elsewhere/extra.txt", "extra");
        // The modes are set explicitly because the umask would otherwise shape them. They differ
        // from one another, so an archive that mixes up two entries is noticed. A change here or
        // to the contents above must be repeated in createdTree.
        fs::permissions(scratch / "in/Top/run.sh", fs::perms(0750));
        fs::permissions(scratch / "in/Top/docs/data.bin", fs::perms(0640));
        fs::permissions(scratch / "in/notes.txt", fs::perms(0600));
        fs::create_symlink("run.sh", scratch / "in/Top/link");
        fs::permissions(scratch / "in/Top/docs", fs::perms(0710));
        fs::permissions(scratch / "in/Top", fs::perms(0755));
    }

    // Both inputs lie directly in "in". A test that needs inputs from different folders adds one
    // from "elsewhere".
    std::vector<Url> inputs() const { return {fileUrl(scratch / "in/Top", true), fileUrl(scratch / "in/notes.txt")}; }

    // The output goes two folders deep into "new", which the constructor does not make. Tests can
    // therefore see which folders a run creates and whether it takes them away again.
    CreatePlan plan(CreateOptions options, const std::string &fileName) const {
        return {inputs(), std::move(options), fileUrl(scratch / "new/folder" / fileName)};
    }

    // The tool is a pointer because a default argument cannot refer to the member driver. Null
    // selects that driver.
    JobResult run(const CreatePlan &plan, const CreateHooks &hooks = {},
                  const FileSystem &fileSystem = FileSystem::standard(), SevenZipDriver *tool = nullptr) {
        return CreateOperation::run(plan, hooks, {}, ExecutionPlan(std::nullopt, 1, 1, {}, ""),
                                    tool ? *tool : driver, fileSystem);
    }

    std::vector<fs::path> stagingFolders() const { return testing::stagingFoldersBelow(scratch.path()); }

    std::vector<std::string> namesIn(const fs::path &folder) const {
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(folder)) {
            names.push_back(item.path().filename().string());
        }
        // A directory iterator gives no particular order, so the names are sorted to make them
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
};

// The flags default to false, so the table below names them only for folders and for the link.
struct ExpectedEntry {
    std::int64_t size = 0;
    std::uint16_t mode = 0;
    bool isDirectory = false;
    bool isLink = false;
};

// What a listing must show for the fixture's two inputs. The script's 21 bytes are 10 for its
// first line and 11 for "echo hello" with its newline. The link's size of 0 is a placeholder that
// is not compared.
const std::map<std::string, ExpectedEntry> createdTree{
    {"Top", {0, 0755, true}},
    {"Top/run.sh", {21, 0750, false}},
    {"Top/link", {0, 0777, false, true}},
    {"Top/docs", {0, 0710, true}},
    {"Top/docs/data.bin", {120'000, 0640, false}},
    {"notes.txt", {6'000, 0600, false}},
};

// Listings may write a folder as "Top/" or "Top". Dropping one final slash gives both the same
// key, and an empty path stays empty.
std::string withoutTrailingSlash(std::string path) {
    if (path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

TEST_F(CreateRunEndToEnd, CreatedArchivesListAndTestBackWithTheirNamesSizesModesAndEncryption) {
    const std::string password = "Tr0ub4dor&3";
    // Switches verification on before the change is applied, so each archive in the table is also
    // checked by the run that makes it.
    const auto options = [&](auto change) {
        CreateOptions made;
        made.verifyAfterCreate = true;
        change(made);
        return made;
    };
    const auto encrypted = [&](ArchiveFormat format, EncryptionMethod method) {
        // Captures by copy because the returned lambda outlives the outer call, and with it the
        // parameters format and method.
        return [=](CreateOptions &o) {
            o.format = format;
            o.encryption = method;
            o.password = password;
        };
    };
    struct Case {
        const char *name;
        CreateOptions options;
        std::string fileName;
        bool encrypted = false;
        // The names themselves cannot be listed without the password.
        bool namesHidden = false;
        bool volumes = false;
        // Whether the compressible file must come out stored (true) or smaller (false).
        std::optional<bool> notesStored = std::nullopt;
    };
    const std::vector<Case> cases{
        {"zip, store", options([](CreateOptions &o) { o.level = CompressionLevel::store; }), "Archive.zip", false,
         false, false, true},
        {"zip, deflate", options([](CreateOptions &) {}), "Archive.zip", false, false, false, false},
        {"zip, ZipCrypto", options(encrypted(ArchiveFormat::zip, EncryptionMethod::zipCrypto)), "Archive.zip", true},
        {"zip, ZipCrypto through the tool",
         options([&](CreateOptions &o) {
             encrypted(ArchiveFormat::zip, EncryptionMethod::zipCrypto)(o);
             // Without this setting libarchive would write a ZipCrypto archive. The word size
             // moves the same encryption over to the tool.
             o.advanced = AdvancedCompression{.wordSize = 64};
         }),
         "Archive.zip", true},
        {"zip, AES-256", options(encrypted(ArchiveFormat::zip, EncryptionMethod::aes256)), "Archive.zip", true},
        {"7z", options([](CreateOptions &o) { o.format = ArchiveFormat::sevenZip; }), "Archive.7z"},
        {"7z, AES-256 with encrypted names",
         options([&](CreateOptions &o) {
             encrypted(ArchiveFormat::sevenZip, EncryptionMethod::aes256)(o);
             o.encryptFileNames = true;
         }),
         "Archive.7z", true, true},
        {"zip volumes", options([](CreateOptions &o) { o.volumeBytes = 50'000; }), "Archive.zip", false, false, true},
        {"7z volumes",
         options([](CreateOptions &o) {
             o.format = ArchiveFormat::sevenZip;
             // The 120,000 bytes of noise do not shrink, so volumes of 50,000 bytes must number at
             // least three.
             o.volumeBytes = 50'000;
         }),
         "Archive.7z", false, false, true},
        {"zip, parallel files", options([](CreateOptions &o) { o.threads = 4; }), "Archive.zip"},
        {"zip, advanced settings",
         options([](CreateOptions &o) {
             o.advanced = AdvancedCompression{.algorithm = CompressionAlgorithm::deflate, .wordSize = 128, .level = 9};
         }),
         "Archive.zip", false, false, false, false},
        {"7z, advanced settings",
         options([](CreateOptions &o) {
             o.format = ArchiveFormat::sevenZip;
             o.advanced = AdvancedCompression{.algorithm = CompressionAlgorithm::lzma2,
                                              .dictionaryBytes = std::int64_t{1} << 20,
                                              .solidBlockBytes = AdvancedCompression::unlimitedSolidBlock,
                                              .threads = 2};
         }),
         "Archive.7z"},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Archives of the previous case would otherwise turn up in the folder listing below or
        // conflict with the new output.
        fs::remove_all(scratch / "new");
        const CreatePlan created = plan(test.options, test.fileName);
        const std::optional<std::string> key =
            test.encrypted ? std::optional<std::string>(password) : std::nullopt;

        const JobResult result = run(created);

        // Six entries: Top, run.sh, link, docs, data.bin and notes.txt. Folders and the link count
        // as well.
        EXPECT_EQ(result.succeededEntries, 6);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_TRUE(stagingFolders().empty());
        ASSERT_FALSE(result.outputURLs.empty());
        std::vector<std::string> committed;
        std::int64_t committedBytes = 0;
        for (const auto &url : result.outputURLs) {
            committed.push_back(url.lastPathComponent());
            committedBytes += static_cast<std::int64_t>(fs::file_size(url.path()));
        }
        // The names on disk are sorted, so this also requires the volumes to be reported in
        // ascending order, .001 before .002, and nothing else to lie in the folder.
        EXPECT_EQ(namesIn(scratch / "new/folder"), committed);
        EXPECT_EQ(result.bytesWritten, committedBytes);
        // For volumes, the first reported file is the one that later opens the whole set.
        EXPECT_EQ(result.outputURLs.front().lastPathComponent(), test.fileName + (test.volumes ? ".001" : ""));
        EXPECT_EQ(result.outputURLs.size() > 1, test.volumes);
        EXPECT_EQ(result.verification, JobResult::Verification::passed(6)) << describe(result.verification);

        const auto source = ArchiveSource::forFile(result.outputURLs.front());
        if (test.namesHidden) {
            // Listing without a password must be refused with an error, not answered with an empty
            // or partial tree.
            const auto refused = testing::thrownBy(
                [&] { ListOperation::run(source, std::nullopt, std::nullopt, automaticNameEncodings, driver); });
            EXPECT_EQ(refused ? refused->caseName() : "", "passwordRequired");
        }
        const ListResult listing = ListOperation::run(source, key, std::nullopt, automaticNameEncodings, driver);
        std::map<std::string, ArchiveEntry> listed;
        for (const auto &entry : listing.tree.entries()) {
            listed[withoutTrailingSlash(entry.path.path())] = entry;
        }
        // Equal counts together with the lookup of each expected name rule out extra entries as
        // well as absent ones.
        ASSERT_EQ(listed.size(), createdTree.size());
        for (const auto &[name, expected] : createdTree) {
            SCOPED_TRACE(name);
            ASSERT_EQ(listed.count(name), 1U);
            const ArchiveEntry &entry = listed.at(name);
            EXPECT_EQ(entry.isDirectory, expected.isDirectory);
            EXPECT_EQ(entry.isSymbolicLink, expected.isLink);
            EXPECT_EQ(entry.permissions, expected.mode);
            // A link's size is its target's length or 0, as the listing backend counts it.
            if (!expected.isLink) {
                EXPECT_EQ(entry.size, expected.size);
            }
            // Folders and links are left out because only the two kinds of regular file content
            // are expected to be flagged alike by each backend.
            if (!expected.isDirectory && !expected.isLink) {
                EXPECT_EQ(entry.isEncrypted, test.encrypted);
            }
        }
        if (test.notesStored) {
            const auto packed = listed.at("notes.txt").compressedSize;
            ASSERT_TRUE(packed.has_value());
            // Stored, the 6,000 bytes take at least 6,000, so the comparison is true. Deflated, a
            // run of one repeated letter takes far fewer, so it is false.
            EXPECT_EQ(*packed >= 6'000, *test.notesStored);
        }

        const ExecutionPlan oneThread(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
        const TestResult tested = TestOperation::run(source, listing, key, {}, oneThread, driver);
        EXPECT_TRUE(tested.isOK());
        EXPECT_EQ(tested.checkedEntries, 6);
    }
}

// Each item below `folder` as a round trip must give it back: its kind, a file's permissions and contents, a link's
// target.
std::map<std::string, std::string> itemsBelow(const fs::path &folder) {
    std::map<std::string, std::string> items;
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).string();
        // Uses lstat because stat would follow a link and describe its target, and would fail on a
        // dangling one.
        struct stat status {};
        EXPECT_EQ(::lstat(item.path().c_str(), &status), 0);
        if (S_ISLNK(status.st_mode)) {
            items[name] = "link to " + fs::read_symlink(item.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            items[name] = "folder";
        } else {
            // The mask keeps the permission bits and drops the file type. The number is printed in
            // decimal, so a file with mode 0755 begins with "file 493: ".
            items[name] = "file " + std::to_string(status.st_mode & 07777) + ": " + testing::readFile(item.path());
        }
    }
    return items;
}

// Every kind of item, through every archive that only the tool decodes, made by the program (or by the tool, for a
// kind the program does not make) and extracted back by it, comes back as it was: the links made by the engine from
// targets that the tool decodes, a hard link's second name from what the tool wrote under its first. The tool
// encrypts the targets of a zip's links, which libarchive would take as they are stored; a listing shows no other
// target and a test finds every entry whole.
TEST_F(CreateRunEndToEnd, EveryKindOfItemComesBackThroughArchivesThatOnlyTheToolDecodes) {
    const std::string password = "Tr0ub4dor&3";
    const fs::path source = scratch / "kinds/Top";
    scratch.write("kinds/Top/file.txt", "a file");
    scratch.write("kinds/Top/run.sh", "#!/bin/sh\necho hello\n");
    scratch.write("kinds/Top/empty", "");
    scratch.write("kinds/Top/ñandú über.txt", "not ASCII");
    fs::permissions(source / "run.sh", fs::perms(0755));
    fs::create_directory(source / "empty folder");
    fs::create_directory(source / "folder");
    scratch.write("kinds/Top/folder/inside.txt", "inside");
    fs::create_symlink("file.txt", source / "relative link");
    fs::create_symlink("folder", source / "folder link");
    // Has no target on disk, so code that follows links instead of storing them would fail or lose
    // this item.
    fs::create_symlink("nowhere", source / "dangling link");
    // Both names are recorded by itemsBelow as ordinary files with the same mode and contents. The
    // comparison therefore asks for two complete files, not for a shared inode.
    fs::create_hard_link(source / "file.txt", source / "hard link");
    // Recorded once the source tree is complete, since each case below is compared with this one
    // snapshot.
    const auto expected = itemsBelow(source);

    struct Case {
        const char *name;
        ArchiveFormat format;
        EncryptionMethod encryption;
        bool encryptFileNames = false;
        std::optional<std::int64_t> volumeBytes = std::nullopt;
        std::optional<AdvancedCompression> advanced = std::nullopt;
        // Run in "kinds" to make "new/Kinds.wim", a kind of archive the program does not make (the format and
        // encryption above then go unused).
        const char *madeByTool = nullptr;
    };
    // The contents add up to only some dozens of bytes, hence the tiny volume size of 200. In the
    // WIM command, -snl and -snh make the tool store symbolic and hard links as links instead of
    // as copies of their targets.
    for (const auto &test :
         {Case{"AES zip", ArchiveFormat::zip, EncryptionMethod::aes256},
          Case{"ZipCrypto zip", ArchiveFormat::zip, EncryptionMethod::zipCrypto},
          Case{"ZipCrypto zip by the tool", ArchiveFormat::zip, EncryptionMethod::zipCrypto, false, std::nullopt,
               AdvancedCompression{.level = 9}},
          Case{"zip volumes", ArchiveFormat::zip, EncryptionMethod::aes256, false, 200},
          Case{"7z, names plain", ArchiveFormat::sevenZip, EncryptionMethod::aes256},
          Case{"7z, names encrypted", ArchiveFormat::sevenZip, EncryptionMethod::aes256, true},
          Case{"7z volumes", ArchiveFormat::sevenZip, EncryptionMethod::aes256, true, 200},
          Case{"WIM", ArchiveFormat::zip, EncryptionMethod::none, false, std::nullopt, std::nullopt,
               "mkdir -p ../new && 7zz a -bd -twim -snl -snh ../new/Kinds.wim Top >/dev/null"}}) {
        SCOPED_TRACE(test.name);
        // The archive and the extracted files both live below "new", so this clears the two of
        // them before the next case.
        fs::remove_all(scratch / "new");
        // The WIM is the one unencrypted case, so it is listed, tested and extracted without a
        // password.
        const std::optional<std::string> key =
            test.encryption == EncryptionMethod::none ? std::nullopt : std::optional(password);
        std::vector<Url> made;
        if (test.madeByTool != nullptr) {
            scratch.run(std::string("cd kinds && ") + test.madeByTool);
            made.push_back(fileUrl(scratch / "new/Kinds.wim"));
        } else {
            CreateOptions options;
            options.format = test.format;
            options.encryption = test.encryption;
            options.encryptFileNames = test.encryptFileNames;
            // Set without a condition, because each case that reaches this branch is encrypted.
            options.password = password;
            options.volumeBytes = test.volumeBytes;
            options.advanced = test.advanced;
            const fs::path archive =
                scratch / "new" / (test.format == ArchiveFormat::zip ? "Kinds.zip" : "Kinds.7z");
            const JobResult created = run({{fileUrl(source, true)}, options, fileUrl(archive)});
            ASSERT_TRUE(created.failures.empty());
            made = created.outputURLs;
        }
        const auto archiveSource = ArchiveSource::forFile(made.front());
        const auto listing = ListOperation::run(archiveSource, key, std::nullopt, {}, driver);
        for (const auto &entry : listing.tree.entries()) {
            if (entry.linkTarget) {
                // Entry paths begin with "Top", so they are resolved from the folder above the
                // source. For "Top/relative link" the target must read "file.txt".
                EXPECT_EQ(*entry.linkTarget, fs::read_symlink(source.parent_path() / entry.path.path()).string());
            }
        }
        const auto tested =
            TestOperation::run(archiveSource, listing, key, {}, ExecutionPlan(std::nullopt, 1, 1, {}, ""), driver);
        // Calling front() on an empty list would be undefined, but the streamed message is
        // evaluated only if the expectation fails, and then there is at least one failure.
        EXPECT_TRUE(tested.failures.empty()) << tested.failures.front().entryName;
        const fs::path out = scratch / "new/out";
        const ExtractOptions extracting{.destination = ExtractDestination::custom(fileUrl(out, true)),
                                        .conflictPolicy = ConflictPolicy::rename};
        // The plan is made from the listed tree, so the listing has to come first, and extraction
        // takes both. From here to the end of the block this local variable hides the fixture's
        // plan helper.
        const auto plan = ExtractPlanner::plan(archiveSource.primaryURL(), listing.tree, extracting,
                                               EntrySelection::all());
        const JobResult extracted =
            ExtractOperation::run(archiveSource, listing, plan, key, {}, {},
                                  ExecutionPlan(std::nullopt, 1, 1, {}, ""), driver);
        EXPECT_TRUE(extracted.failures.empty()) << extracted.failures.front().entryName;
        // Starts at "Top" inside the destination, so the relative names match those recorded from
        // the source. A missing, additional or altered item makes the maps differ.
        EXPECT_EQ(itemsBelow(out / "Top"), expected);
    }
}

TEST_F(CreateRunEndToEnd, FoldersKeepTheirSourcesModesAndDatesAlsoThroughALinkFarm) {
    // Midnight UTC on a day well in the past. A folder newly made during the run would carry the
    // current time, so a lost date cannot pass unnoticed.
    const auto longAgo = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2020} / 1 / 2}});
    // The dates are set after the fixture has filled the folders, because adding an item to a
    // folder updates its modification time.
    fs::last_write_time(scratch / "in/Top/docs", longAgo);
    fs::last_write_time(scratch / "in/Top", longAgo);
    CreateOptions options;
    options.format = ArchiveFormat::sevenZip;
    const CreatePlan direct = plan(options, "Direct.7z");
    // Inputs from two folders need the farm.
    CreatePlan farmed = plan(options, "Farm.7z");
    // The other inputs lie in "in" and this one in "elsewhere", so they no longer share a parent
    // folder.
    farmed.inputs.push_back(fileUrl(scratch / "elsewhere/extra.txt"));

    // Creates the archive and returns its listing by path. The two archives have different file
    // names, so they can stand next to each other in the same output folder.
    const auto listed = [&](const CreatePlan &created) {
        const JobResult result = run(created);
        const ListResult listing = ListOperation::run(ArchiveSource::forFile(result.outputURLs.front()), std::nullopt,
                                                      std::nullopt, automaticNameEncodings, driver);
        std::map<std::string, ArchiveEntry> entries;
        for (const auto &entry : listing.tree.entries()) {
            entries[withoutTrailingSlash(entry.path.path())] = entry;
        }
        return entries;
    };
    const auto fromSources = listed(direct);
    const auto fromFarm = listed(farmed);

    EXPECT_EQ(fromFarm.count("extra.txt"), 1U);
    for (const std::string name : {"Top", "Top/docs", "Top/run.sh"}) {
        SCOPED_TRACE(name);
        // Checked against the known mode as well as against the direct archive, since two archives
        // that are wrong in the same way would agree with each other.
        EXPECT_EQ(fromFarm.at(name).permissions, createdTree.at(name).mode);
        EXPECT_EQ(fromFarm.at(name).permissions, fromSources.at(name).permissions);
        EXPECT_EQ(fromFarm.at(name).modifiedAt, fromSources.at(name).modifiedAt);
    }
}

TEST_F(CreateRunEndToEnd, ArchiveWrittenInsideItsOwnInputHoldsOnlyTheInput) {
    CreateOptions sevenZip;
    sevenZip.format = ArchiveFormat::sevenZip;
    CreateOptions parallelZip;
    parallelZip.threads = 4;
    // One archive is a 7z and the other a zip with four threads, which the tool writes too when
    // there are several entries.
    for (const auto &[options, fileName] : {std::pair{sevenZip, "Archive.7z"}, std::pair{parallelZip, "Archive.zip"}}) {
        SCOPED_TRACE(fileName);
        // The output lies directly in the folder being archived, so neither it nor any temporary
        // item of the run may be picked up as an input.
        const CreatePlan created{{fileUrl(scratch / "in/Top", true)}, options, fileUrl(scratch / "in/Top" / fileName)};

        const JobResult result = run(created);

        const ListResult listing = ListOperation::run(ArchiveSource::forFile(result.outputURLs.front()), std::nullopt,
                                                      std::nullopt, automaticNameEncodings, driver);
        std::vector<std::string> names;
        for (const auto &entry : listing.tree.entries()) {
            names.push_back(withoutTrailingSlash(entry.path.path()));
        }
        std::sort(names.begin(), names.end());
        // Only Top was given as an input, so notes.txt is absent and five names remain.
        EXPECT_EQ(names, (std::vector<std::string>{"Top", "Top/docs", "Top/docs/data.bin", "Top/link", "Top/run.sh"}));
        EXPECT_TRUE(stagingFolders().empty());
        // The finished archive now belongs to the input folder. Left in place, it would rightly be
        // archived by the next case and add a sixth name.
        fs::remove(result.outputURLs.front().path());
    }
}

// Damages the new archive on its way out of the staging folder, after the writer and before the verification.
class DamagingFileSystem : public FileSystem {
public:
    explicit DamagingFileSystem(std::string archiveName) : archiveName_(std::move(archiveName)) {}

    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        // Only the finished archive is damaged. Moves of anything under another name go through
        // unchanged.
        if (from.filename() == archiveName_) {
            // Opened for reading as well as writing, because opening for output alone would
            // truncate the file. The block ends before the rename, so the stream is closed and its
            // bytes are written out by then.
            std::fstream file(from, std::ios::in | std::ios::out | std::ios::binary);
            // The noise makes the archive at least about 120,000 bytes long, so the middle falls
            // into compressed data near offset 60,000. The 256 bytes overwrite what is there, and
            // the file's length stays the same.
            file.seekp(static_cast<std::streamoff>(fs::file_size(from) / 2));
            file << std::string(256, 'X');
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    std::string archiveName_;
};

TEST_F(CreateRunEndToEnd, VerificationReportsADamagedArchiveAndTheRunStillReturnsIt) {
    for (const auto format : {ArchiveFormat::zip, ArchiveFormat::sevenZip}) {
        CreateOptions options;
        options.format = format;
        options.verifyAfterCreate = true;
        const std::string fileName = format == ArchiveFormat::zip ? "Archive.zip" : "Archive.7z";
        SCOPED_TRACE(fileName);

        // The temporary file system lives until the end of this full expression and so outlasts
        // the run, which takes it by reference.
        const JobResult result = run(plan(options, fileName), {}, DamagingFileSystem(fileName));

        ASSERT_TRUE(result.verification.has_value());
        EXPECT_TRUE(result.verification->isFailed()) << describe(result.verification);
        // A failed verification is reported in the result and not thrown. The archive stays where
        // the user asked for it.
        EXPECT_EQ(result.outputURLs, std::vector<Url>{plan(options, fileName).outputURL});
        EXPECT_TRUE(stagingFolders().empty());
    }
}

// Refuses to move anything into the output folder.
class RefusingFileSystem : public FileSystem {
public:
    // Returns the error without touching either path, so the archive is complete but cannot leave
    // the staging folder.
    std::error_code renameNoReplace(const fs::path &, const fs::path &) const override {
        return std::make_error_code(std::errc::permission_denied);
    }
};

TEST_F(CreateRunEndToEnd, NewOutputFoldersHaveTheUsersUsualPermissions) {
    // The umask belongs to the whole process. It is fixed for the run, so the outcome does not
    // depend on the environment, and put back before any assertion can leave the test early.
    const mode_t previous = ::umask(022);
    const JobResult result = run(plan({}, "Archive.zip"));
    ::umask(previous);

    ASSERT_EQ(result.outputURLs.size(), 1u);
    // Made for the user, not for the program's own work: the umask decides, as for any folder the user makes.
    EXPECT_EQ(testing::permissions(scratch / "new"), fs::perms(0755));
    // A new folder gets 0777 without the bits of 022, which is 0755. Both levels made by the run
    // are checked.
    EXPECT_EQ(testing::permissions(scratch / "new/folder"), fs::perms(0755));
}

TEST_F(CreateRunEndToEnd, EveryWayOutLeavesNoStagingAndNoFolderMadeForNothing) {
    // A stand-in for the tool: it reports progress, then either fails or works until it is stopped.
    scratch.write("tool/failing", "#!/bin/sh\necho 'ERROR: simulated failure' >&2\nexit 2\n");
    // Prints one progress line, which triggers the cancellation, and then hangs. With exec, sleep
    // takes the place of the shell, so stopping the started process stops the sleep itself and
    // leaves no child behind.
    scratch.write("tool/slow", "#!/bin/sh\nprintf ' 12%% 1 + notes.txt\\r'\nexec sleep 30\n");
    makeExecutable(scratch / "tool/failing");
    makeExecutable(scratch / "tool/slow");
    CreateOptions sevenZip;
    sevenZip.format = ArchiveFormat::sevenZip;
    CreateOptions asking;
    // Makes the run put the conflict to the hook, which answers cancel.
    asking.existingOutput = OutputConflictPolicy::ask;

    // An empty tool name selects the system's tool, and any other name selects a script written
    // above. The last field is the name of the error case the run must throw.
    struct Case {
        const char *name;
        CreateOptions options;
        std::string tool;
        // The output folder holds an older archive of the same name.
        bool existingOutput = false;
        bool cancelOnProgress = false;
        bool refuseMoves = false;
        std::string expectedCase;
    };
    const std::vector<Case> cases{
        {"move refused", {}, "", false, false, true, "permissionDenied"},
        {"conflict answered cancel", asking, "", true, false, false, "cancelled"},
        {"cancelled while libarchive writes", {}, "", false, true, false, "cancelled"},
        {"cancelled while the tool writes", sevenZip, "slow", false, true, false, "cancelled"},
        {"tool fails", sevenZip, "failing", false, false, false, "engineFailed"},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(scratch / "new");
        const std::string fileName = test.options.format == ArchiveFormat::zip ? "Archive.zip" : "Archive.7z";
        // Written after the clean-up, so the older archive is there when the run begins.
        if (test.existingOutput) {
            scratch.write("new/folder/" + fileName, "old");
        }
        // Made anew for each case, because a stop request cannot be withdrawn and would cancel all
        // the cases after it.
        std::stop_source stop;
        const JobControl::Scope scope({nullptr, stop.get_token()});
        CreateHooks hooks;
        if (test.cancelOnProgress) {
            // The first report proves that writing has begun, so the stop arrives in the middle of
            // the work and not before it. Requesting it again on later reports has no effect.
            hooks.progress = [&](const JobProgress &) { stop.request_stop(); };
        }
        hooks.resolveOutputConflict = [](const Url &) { return ConflictDecision::cancel; };
        SevenZipDriver tool = testing::driverFor(test.tool.empty() ? testing::systemTool : scratch / "tool" / test.tool);
        const RefusingFileSystem refusing;
        const FileSystem &fileSystem = test.refuseMoves ? static_cast<const FileSystem &>(refusing) : FileSystem::standard();

        const auto error = testing::thrownBy([&] { run(plan(test.options, fileName), hooks, fileSystem, &tool); });

        // If the run throws nothing, the empty string is compared with the expected case, so an
        // unexpected success fails here too.
        EXPECT_EQ(error ? error->caseName() : "", test.expectedCase) << (error ? error->diagnostics() : "");
        EXPECT_TRUE(stagingFolders().empty());
        if (test.existingOutput) {
            // The folder existed before the run, so it must remain, with the older archive in it
            // unchanged and no second file beside it.
            EXPECT_EQ(namesIn(scratch / "new/folder"), std::vector<std::string>{fileName});
            EXPECT_EQ(testing::readFile(scratch / "new/folder" / fileName), "old");
        } else {
            // Here the run made both levels itself, so it must remove them down to "new".
            EXPECT_FALSE(fs::exists(scratch / "new"));
        }
    }
}

} // namespace
} // namespace kestro
